// The checks a value passes before set, apply or the settings window write
// it: the range and length the list of settings allows, no control
// characters, and digits typed with a Chinese input method read as digits.
#pragma once

#include "settings.h"
#include "write.h"

#include <string>

namespace tavixcfg {

struct CheckedValue {
    bool ok = false;
    Value value;              // when ok: what WriteValue takes
    bool outOfRange = false;  // refused only by the usual range or a control character: allowOutOfRange takes it
    std::string reason;       // when not ok: one UTF-8 sentence, the setting's name first, naming what it accepts
};

// ansi: the value as text in the ANSI code page; for a number setter its
// decimal spelling (a number from JSON as std::to_string gives it).
// Numbers: a whole 32-bit number within the list's min and max; with
// allowOutOfRange any 32-bit number. Texts: at most the list's length, and
// no control characters; allowOutOfRange lets those through where the store
// keeps them, never a line break into NetbarCfg.ini. Whether the setting may
// be set at all is WhyNotSettable's answer, not this one's.
CheckedValue CheckValue(const Setting& s, const std::string& ansi, bool allowOutOfRange);

// Full-width digits, plus and minus and the ideographic space, in wide
// characters or in the ANSI code page (GBK has them), as their ASCII forms;
// the text unchanged when anything else in it is not ASCII.
std::string FoldFullWidth(const std::wstring& wide);
std::string FoldFullWidthAnsi(const std::string& ansi);

// What the setting accepts and what a reader gets when nothing is stored,
// for help and show, in the chosen language.
std::string AcceptedValues(const Setting& s);
std::string DefaultValueText(const Setting& s);

}  // namespace tavixcfg
