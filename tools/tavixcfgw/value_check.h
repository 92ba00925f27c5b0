// The check a typed value passes before the window writes it.
#pragma once

#include "settings.h"
#include "write.h"

#include <string>

namespace tavixcfgw {

// Why the typed text cannot be written to s, in the current language
// (UTF-8); "" when it can, and *value then holds what the setter takes.
// Full-width digits and signs, as a Chinese input method types them, count
// as their ASCII forms; blanks around a number are dropped. The rules are
// tavixcfg's (CheckValue), so the window and the command line agree.
std::string CheckTyped(const tavixcfg::Setting& s, const std::wstring& typed, tavixcfg::Value* value);

}  // namespace tavixcfgw
