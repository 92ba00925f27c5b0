// --folder DIR: the commands run on the agent in another folder. The
// library takes the folder of the running program as its host directory and
// offers no other way to name one, so tavixcfg runs a copy of itself placed
// in DIR for the run, which loads DIR's own TavixConfigSet.dll and
// environment.dll, and removes the copy afterwards.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// Runs the command (args, without --folder and --lang) on the agent in
// folder, in the language chosen for this run; its exit status.
int RunInFolder(const std::wstring& folder, const std::vector<std::wstring>& args);

}  // namespace tavixcfg
