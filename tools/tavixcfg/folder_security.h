// doctor's look at who may change the agent's folder and its NetbarCfg.ini,
// and whether another program holds NetbarCfg.ini open now.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

struct FolderFinding {
    bool warn;           // false: all is as it should be
    std::string detail;  // UTF-8
};

// A warning when accounts other than the administrators may add files to
// folder (ANSI path) or change configFile, or another program holds
// configFile open; one line saying all is well otherwise. This process's
// own user counts as an administrator only when it is one.
std::vector<FolderFinding> CheckFolderSecurity(const std::string& folder, const std::string& configFile);

}  // namespace tavixcfg
