#include "value_check.h"

#include "messages.h"
#include "text.h"

#include <windows.h>

#include <cstring>

namespace tavixcfgw {

using namespace tavixcfg;

const Fact& FactOf(const Setting& s) {
    for (const Fact& fact : tavix::settings::kAll)
        if (std::strcmp(fact.name, s.name) == 0)
            return fact;
    // Every row of the tool is a row of the list (settings.cpp is made from it).
    return tavix::settings::kAll[0];
}

namespace {

// Full-width digits and signs as their ASCII forms; blanks around dropped.
std::wstring AsciiNumber(const std::wstring& typed) {
    std::wstring out;
    for (wchar_t c : typed) {
        if (c >= 0xFF10 && c <= 0xFF19)
            c = static_cast<wchar_t>(L'0' + (c - 0xFF10));
        else if (c == 0xFF0D || c == 0x2212)
            c = L'-';
        else if (c == 0xFF0B)
            c = L'+';
        else if (c == 0x3000)
            c = L' ';
        out += c;
    }
    const size_t first = out.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    return out.substr(first, out.find_last_not_of(L" \t") - first + 1);
}

}  // namespace

std::string CheckTyped(const Setting& s, const std::wstring& typed, Value* value) {
    const Fact& fact = FactOf(s);
    if (s.writeNumber) {
        const std::wstring ascii = AsciiNumber(typed);
        std::string narrow;
        for (wchar_t c : ascii) {
            if (c > 0x7f)
                return Text(MSGW_WANT_NUMBER, {std::to_string(fact.min), std::to_string(fact.max)});
            narrow += static_cast<char>(c);
        }
        long number = 0;
        if (!ParseInt32(narrow, &number))
            return Text(MSGW_WANT_NUMBER, {std::to_string(fact.min), std::to_string(fact.max)});
        if (number < fact.min || number > fact.max)
            return Text(MSGW_OUT_OF_RANGE, {narrow, std::to_string(fact.min), std::to_string(fact.max)});
        value->number = number;
        return {};
    }
    for (wchar_t c : typed)
        if (c < 0x20 || c == 0x7f)
            return Text(MSGW_CONTROL);
    std::string ansi;
    if (!WideToAnsiExact(typed, &ansi))
        return Text(MSGW_CODE_PAGE, {std::to_string(GetACP())});
    const size_t most = fact.max < static_cast<long long>(kMaxText) ? static_cast<size_t>(fact.max) : kMaxText;
    if (ansi.size() > most)
        return Text(MSGW_TOO_LONG, {std::to_string(most), std::to_string(ansi.size())});
    value->text = ansi;
    return {};
}

}  // namespace tavixcfgw
