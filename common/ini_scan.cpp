/*
 * Splits an INI text into section headers and entries, each given as offsets into the caller's
 * text. IniScanner::Next keeps its position and the number of the line there between calls, so one
 * scanner walks one text once, front to back. IniLineBound gives a count that Next's results never
 * exceed, for sizing storage before scanning.
 */
#include "ini_scan.h"

namespace tavix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool IniScanner::Next(IniLine* line) {
    while (at_ < length_) {
        std::uint32_t start = at_;
        while (at_ < length_ && !IsLineBreak(text_[at_]))
            ++at_;
        std::uint32_t end = at_;
        const std::uint32_t number = number_;
        while (at_ < length_ && IsLineBreak(text_[at_])) {
            // CR LF is one line break.
            if (text_[at_] == '\r' && at_ + 1 < length_ && text_[at_ + 1] == '\n')
                ++at_;
            ++at_;
            ++number_;
        }
        while (start < end && IsBlank(text_[start]))
            ++start;
        while (end > start && IsBlank(text_[end - 1]))
            --end;
        // A blank line is skipped, and the scan goes on to the next line.
        if (start == end)
            continue;

        if (text_[start] == '[') {
            std::uint32_t close = end;  // just past the last ']'
            while (close > start && text_[close - 1] != ']')
                --close;
            // A ']' must follow the '['. "[]" is a section with an empty name, while "[a" falls
            // through and becomes the key "[a".
            if (close > start + 1) {
                std::uint32_t nameStart = start + 1, nameEnd = close - 1;
                while (nameStart < nameEnd && IsBlank(text_[nameStart]))
                    ++nameStart;
                while (nameEnd > nameStart && IsBlank(text_[nameEnd - 1]))
                    --nameEnd;
                *line = {IniLine::Kind::kSection, number, {nameStart, nameEnd - nameStart}, {close, 0}, false};
                return true;
            }
        }

        std::uint32_t equals = start;
        while (equals < end && text_[equals] != '=')
            ++equals;
        // Without '=', the whole trimmed line is the key, and the empty value sits at its end.
        if (equals == end) {
            *line = {IniLine::Kind::kEntry, number, {start, end - start}, {end, 0}, false};
            return true;
        }
        std::uint32_t keyEnd = equals;
        while (keyEnd > start && IsBlank(text_[keyEnd - 1]))
            --keyEnd;
        std::uint32_t valueStart = equals + 1;
        while (valueStart < end && IsBlank(text_[valueStart]))
            ++valueStart;
        *line = {IniLine::Kind::kEntry, number, {start, keyEnd - start}, {valueStart, end - valueStart}, true};
        return true;
    }
    return false;
}

std::uint32_t IniLineBound(const char* text, std::uint32_t length) {
    // Counting from 1 covers a last line with no break. Counting CR and LF separately makes CR LF
    // count two, so the bound may be high but never low.
    std::uint32_t lines = 1;
    for (std::uint32_t i = 0; i < length; ++i)
        if (IsLineBreak(text[i]))
            ++lines;
    return lines;
}

}  // namespace tavix
