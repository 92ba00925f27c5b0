// The two DLLs tavixcfg works through, loaded late and only from the
// program's own folder: TavixConfigSet.dll through its delay-load import
// library, environment.dll by ordinal. When one is missing or broken the
// program still starts, so help, --version and doctor can say so.
#pragma once

#include <windows.h>

#include <string>

namespace tavixcfg {

struct LibraryLoad {
    std::string name;    // "TavixConfigSet.dll"
    std::string folder;  // where it was looked for: the program's folder
    bool present = false;
    HMODULE module = nullptr;  // loaded; stays so for the run
    DWORD error = 0;           // the loader's error when not loaded
    std::string missingEntry;  // an entry point tavixcfg uses that it lacks
    bool usable() const { return module && missingEntry.empty(); }
};

// Each is tried once per run.
const LibraryLoad& ConfigLibrary();
const LibraryLoad& EnvironmentLibrary();

// Why lib cannot serve, as a line of text in the current language (UTF-8);
// empty when it can.
std::string LibraryProblem(const LibraryLoad& lib);

// For the commands that read or write settings: true when TavixConfigSet.dll
// serves; else says why on standard error and returns false.
bool ConfigLibraryServes();

}  // namespace tavixcfg
