// How a value is spelled for a person (show, get, apply's lines) and in JSON.
#pragma once

#include "cli.h"
#include "settings.h"

#include <string>

namespace tavixcfg {

// The value as show and get print it (ANSI text, readable numbers).
std::string Shown(const Setting& s, const Reading& r);
// The value as JSON: numbers as numbers, text as UTF-8, an address as text.
Json ValueJson(const Setting& s, const Reading& r);
// The readable text beside a number, or "" when the number says it all.
std::string Readable(const Setting& s, long long number);

}  // namespace tavixcfg
