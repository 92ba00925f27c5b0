// The lines of an INI text as the platform's profile reader splits them,
// for every reader of NetbarCfg.ini of this project (the library's copy in
// memory, tavixcfg's doctor), so that none describes the file otherwise
// than the platform reads it. It points into the caller's text and
// allocates nothing.
//
// The platform's reading: lines end at any CR or LF; blanks (space, tab)
// around a line are dropped and blank lines skipped; a line that starts
// with '[' and holds another ']' after it opens a section named by what
// lies between the '[' and the LAST ']' of the line, blanks around it
// dropped ("[a]b]" is the section "a]b"); any other line is an entry,
// "key = value" with blanks around both dropped, or a key without a value
// when it holds no '='. Entries before the first section belong to none.
// Nothing is a comment: ";x=1" is the key ";x".
#pragma once

#include <cstdint>

namespace tavix {

struct IniSpan {
    std::uint32_t offset;  // into the scanned text
    std::uint32_t length;
};

struct IniLine {
    enum class Kind { kSection, kEntry };
    Kind kind;
    std::uint32_t number;  // 1 for the first line; CR LF, LF and a lone CR each end one
    IniSpan name;          // the section's name, or the entry's key
    IniSpan value;         // the entry's value; empty without one
    bool hasValue;         // an entry with '='
};

class IniScanner {
public:
    IniScanner(const char* text, std::uint32_t length) : text_(text), length_(length) {}

    // The next section header or entry; false at the end of the text.
    bool Next(IniLine* line);

private:
    const char* text_;
    std::uint32_t length_;
    std::uint32_t at_ = 0;
    std::uint32_t number_ = 1;  // of the line at at_
};

// At least as many as the section headers and entries in the text.
std::uint32_t IniLineBound(const char* text, std::uint32_t length);

}  // namespace tavix
