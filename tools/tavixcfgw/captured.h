// Runs one of tavixcfg's commands inside the window's process and keeps what
// it prints, so the window shows exactly what the command line would say
// (doctor's checks, apply's changes and faults) from the same code.
#pragma once

#include <string>
#include <vector>

namespace tavixcfgw {

struct Captured {
    int status = -1;
    std::string out;  // standard output's bytes (JSON: UTF-8)
    std::string err;  // standard error's bytes
};

using Command = int (*)(const std::vector<std::string>& args);

Captured RunCaptured(Command command, const std::vector<std::string>& args);

}  // namespace tavixcfgw
