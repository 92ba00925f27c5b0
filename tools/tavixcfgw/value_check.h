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
// This is the window's own seam until the tool's shared value check lands;
// then its body becomes a call to that one.
std::string CheckTyped(const tavixcfg::Setting& s, const std::wstring& typed, tavixcfg::Value* value);

}  // namespace tavixcfgw
