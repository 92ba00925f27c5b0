/*
 * Checks a typed or imported value against its setting's entry before it is written, and words
 * what a setting accepts and what a reader gets by default. CheckValue sends settings with
 * writeNumber set to CheckNumber, which first folds full-width digits and signs to ASCII through
 * FoldFullWidthAnsi, and all others to CheckText. A refusal carries a UTF-8 reason, and outOfRange
 * is true only when allowOutOfRange would have let the value through. A success carries the value
 * in the field WriteValue reads. AcceptedValues and DefaultValueText only format text from the
 * setting's fact and keep no state.
 */
#include "check.h"

#include "messages/messages.h"
#include "text.h"

#include <windows.h>

#include <cstdio>

namespace tavixcfg {
namespace {

// A character typed with a Chinese input method in full-width mode, as the
// ASCII character it stands for; 0 for any other.
char AsciiOf(wchar_t c) {
    // 0xFF10 to 0xFF19 map in order to '0' to '9'; for example, 0xFF19 gives '9'.
    if (c >= 0xFF10 && c <= 0xFF19)
        return static_cast<char>('0' + (c - 0xFF10));
    switch (c) {
    case 0xFF0B: return '+';
    case 0xFF0D: return '-';
    case 0x2212: return '-';  // the minus sign
    case 0x3000: return ' ';  // the ideographic space
    }
    // Plain ASCII passes through unchanged. NUL and every other non-ASCII character give 0, which
    // FoldFullWidth takes as "cannot fold".
    return c > 0 && c < 0x80 ? static_cast<char>(c) : '\0';
}

std::string Number(long long n) { return std::to_string(n); }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Builds a refusal; ok keeps its default of false.
CheckedValue Refused(std::string reason, bool outOfRange) {
    CheckedValue checked;
    checked.reason = std::move(reason);
    checked.outOfRange = outOfRange;
    return checked;
}

CheckedValue CheckNumber(const Setting& s, const std::string& ansi, bool allowOutOfRange) {
    // The refusal quotes the value as given, not as folded, so the person sees what they typed.
    const std::string folded = FoldFullWidthAnsi(ansi);
    const long long min = s.fact->min, max = s.fact->max;
    auto rangeRefusal = [&] {
        return Text(MSG_NUMBER_RANGE, {s.name, Number(min), Number(max), Printable(AnsiToUtf8(ansi))});
    };
    long number = 0;
    // A value that is not a 32-bit whole number is refused with outOfRange false, so
    // allowOutOfRange cannot let it through.
    if (!ParseInt32(folded, &number))
        return Refused(rangeRefusal(), false);
    // What a PC has with nothing stored (ProberDownLoadPort's -1) is in every
    // export, so a file from a fresh PC applies and set can put it back.
    const bool unsetValue = number == tavix::settings::DefaultOf(*s.fact);
    // The range is waived by allowOutOfRange or when the value is the fact's default. For example,
    // with min 1, max 65535 and a default of -1, "-1" passes, while "-2" is refused with
    // outOfRange true.
    if ((number < min || number > max) && !allowOutOfRange && !unsetValue)
        return Refused(rangeRefusal(), true);
    CheckedValue checked;
    checked.ok = true;
    checked.value.number = number;
    return checked;
}

CheckedValue CheckText(const Setting& s, const std::string& ansi, bool allowOutOfRange) {
    const size_t max = static_cast<size_t>(s.fact->max);
    // Length counts ANSI bytes, so a character the code page spells in two bytes uses two of max.
    if (ansi.size() > max)
        return Refused(Text(MSG_TEXT_TOO_LONG, {s.name, Number(max), Number(ansi.size())}), false);
    // A line break bound for NetbarCfg.ini is refused with outOfRange false, whatever
    // allowOutOfRange says. It is tested before the control-character scan, so "a\r\nb" gets this
    // reason.
    if (s.writesTo == Store::ConfigFile && ansi.find_first_of("\r\n") != std::string::npos)
        return Refused(Text(MSG_TEXT_LINE_BREAK, {s.name}), false);
    // The scan is skipped when allowOutOfRange is set. The position it reports is 1-based, so
    // "a\tb" names position 2.
    for (size_t i = 0; i < ansi.size() && !allowOutOfRange; ++i) {
        const unsigned char c = static_cast<unsigned char>(ansi[i]);
        if (IsControl(c))
            return Refused(Text(MSG_TEXT_CONTROL, {s.name, Printable(std::string(1, ansi[i])), Number(i + 1)}), true);
    }
    CheckedValue checked;
    checked.ok = true;
    checked.value.text = ansi;
    return checked;
}

}  // namespace

// Every character must fold. The first one that cannot makes the whole answer empty, which
// FoldFullWidthAnsi reads as "keep the text as it was"; an empty input also gives empty.
std::string FoldFullWidth(const std::wstring& wide) {
    std::string out;
    for (const wchar_t c : wide) {
        const char ascii = AsciiOf(c);
        if (!ascii)
            return {};
        out += ascii;
    }
    return out;
}

std::string FoldFullWidthAnsi(const std::string& ansi) {
    // All-ASCII text is returned as it is, without conversion.
    bool ascii = true;
    for (const char c : ansi)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return ansi;
    const int n =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    // Bytes that are not valid in the ANSI code page are returned unchanged, and the later checks
    // judge them.
    if (n <= 0)
        return ansi;
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()), &wide[0], n);
    const std::string folded = FoldFullWidth(wide);
    return folded.empty() ? ansi : folded;
}

CheckedValue CheckValue(const Setting& s, const std::string& ansi, bool allowOutOfRange) {
    return s.writeNumber ? CheckNumber(s, ansi, allowOutOfRange) : CheckText(s, ansi, allowOutOfRange);
}

std::string AcceptedValues(const Setting& s) {
    if (!Settable(s))
        return Text(MSG_ACCEPTS_NONE);
    // Text settings name the maximum length and the number of the active code page, in whose bytes
    // the length is counted.
    if (!s.writeNumber)
        return Text(MSG_ACCEPTS_TEXT, {Number(s.fact->max), Number(GetACP())});
    const std::string usual = Text(MSG_ACCEPTS_NUMBER, {Number(s.fact->min), Number(s.fact->max)});
    // When the usual range already covers every 32-bit number, forcing allows nothing more, so no
    // second range is named.
    if (s.fact->min <= tavix::settings::kInt32Min && s.fact->max >= tavix::settings::kInt32Max)
        return usual;
    return Text(
        MSG_ACCEPTS_FORCE,
        {usual, Text(MSG_ACCEPTS_NUMBER, {Number(tavix::settings::kInt32Min), Number(tavix::settings::kInt32Max)})});
}

std::string DefaultValueText(const Setting& s) {
    const Fact& f = *s.fact;
    // Order matters: derived and process-held settings first, then texts and addresses, then two
    // facts picked out by identity, then numbers.
    if (f.store == Store::Derived)
        return Text(MSG_DEFAULT_DERIVED);
    if (f.store == Store::Process)
        return Text(MSG_DEFAULT_PROCESS);
    if (s.kind == Kind::Text)
        return Text(MSG_DEFAULT_EMPTY);
    if (s.kind == Kind::Address)
        return Text(MSG_DEFAULT_ADDRESS);
    if (&f == &tavix::settings::kRserviceFunctionFlag)
        return Text(MSG_DEFAULT_RSERVICE);
    if (&f == &tavix::settings::kCenterTimeSync)
        return Text(MSG_DEFAULT_CENTRE_TIME);
    const long long value = tavix::settings::DefaultOf(f);
    // When DefaultOf equals the fact's initial value the message says nothing is stored; otherwise
    // only the number is given.
    if (value == f.initial)
        return Text(MSG_DEFAULT_NOTHING_STORED, {Number(value)});
    return Number(value);  // the readers line says it stands for a stored 0
}

}  // namespace tavixcfg
