// The check a typed value passes before the window writes it.
#pragma once

#include "settings.h"
#include "write.h"

#include <string>

namespace tavixcfgw {

// The list's facts of a row of the tool (its range, its meanings).
const tavixcfg::Fact& FactOf(const tavixcfg::Setting& s);

// Why the typed text cannot be written to s, in the current language
// (UTF-8); "" when it can, and *value then holds what the setter takes.
// Full-width digits and signs, as a Chinese input method types them, count
// as their ASCII forms; blanks around a number are dropped.
//
// The window's own seam until tavixcfg's shared CheckValue (check.h) is in
// this tree: then the body keeps the full-width mapping and the code-page
// conversion and hands the ANSI text to CheckValue(s, ansi, false), giving
// back its reason.
std::string CheckTyped(const tavixcfg::Setting& s, const std::wstring& typed, tavixcfg::Value* value);

}  // namespace tavixcfgw
