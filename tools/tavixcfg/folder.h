// --folder DIR: tavixcfg and tavixcfgw on the agent in another folder. The
// library takes the folder of the running program as its host directory and
// offers no other way to name one, so the program runs a copy of itself
// placed in DIR for the run, which loads DIR's own TavixConfigSet.dll and
// environment.dll, and removes the copy afterwards.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// What differs between the programs that run themselves in a folder.
struct FolderRun {
    // A console program's copy writes where it writes; a window program has
    // no standard handles to pass on.
    bool shareStdHandles;
    // How a refusal, or a copy left behind, reaches the person (UTF-8).
    void (*tell)(const std::string& utf8);
};

// Runs this program with args (without --folder and --lang) on the agent in
// folder, in the language chosen for this run, and waits for it; its exit
// status.
int RunInFolder(const std::wstring& folder, const std::vector<std::wstring>& args, const FolderRun& run);

}  // namespace tavixcfg
