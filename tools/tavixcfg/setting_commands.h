// The commands on one setting or all of them: help, show, get and set.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// Every command with its arguments, as the usage lists them (UTF-8).
std::string Usage();

int Help(const std::vector<std::string>& args);
int Show(const std::vector<std::string>& args);
int Get(const std::vector<std::string>& args);
int Set(const std::vector<std::string>& args);

// set's option for a value outside the usual range.
constexpr char kForceOption[] = "--force";

}  // namespace tavixcfg
