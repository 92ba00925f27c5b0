#include "value_check.h"

#include "check.h"
#include "messages.h"
#include "text.h"

#include <windows.h>

namespace tavixcfgw {

using namespace tavixcfg;

namespace {

std::wstring Trimmed(const std::wstring& typed) {
    const size_t first = typed.find_first_not_of(L" \t\x3000");
    if (first == std::wstring::npos)
        return {};
    return typed.substr(first, typed.find_last_not_of(L" \t\x3000") - first + 1);
}

}  // namespace

std::string CheckTyped(const Setting& s, const std::wstring& typed, Value* value) {
    std::string ansi;
    if (s.writeNumber) {
        // Digits typed full-width count as digits; anything else that is not
        // ASCII is no number, which CheckValue says in its own words.
        const std::wstring number = Trimmed(typed);
        ansi = FoldFullWidth(number);
        if (ansi.empty() && !number.empty())
            ansi = "?";
    } else if (!WideToAnsiExact(typed, &ansi)) {
        return Text(MSGW_CODE_PAGE, {std::to_string(GetACP())});
    }
    const CheckedValue checked = CheckValue(s, ansi, false);
    if (!checked.ok)
        return checked.reason;
    *value = checked.value;
    return {};
}

}  // namespace tavixcfgw
