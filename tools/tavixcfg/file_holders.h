// Which programs hold a file open, as far as the system can tell: the
// reason a NetbarCfg.ini write that another program's hold stopped gives.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// True when a setter's last error says another program held the file.
bool IsHeldByAnother(unsigned long lastError);

// "name (process N)" for each program the Restart Manager finds holding
// the file (ANSI path) open. Empty where it cannot tell: no Restart
// Manager, or Wine's, which finds none.
std::vector<std::string> ProgramsHolding(const std::string& path);

// Why a write of the file failed when another program held it, naming the
// programs where the system can tell (UTF-8).
std::string HeldFileReason(const std::string& path);

}  // namespace tavixcfg
