#include "reader.h"

#include <windows.h>

#include <vector>

namespace tavixcfg {

// environment.dll offers no open that leaves a missing store unmade, so the
// store is kept unmade the one way it allows from outside: its folder is
// named by TAVIX_ENVIRONMENT_DIR, read at each open until one succeeds, and a
// name longer than any path is refused before anything is created. Every
// getter then gives what it gives for a store it cannot open, its default.
// Once environment.dll can be told not to make a missing store, the
// constructor and destructor below ask it that instead; nothing else changes.
Reader::Reader(const Location& where) : keptUnmade_(!where.storeExists) {
    if (!keptUnmade_)
        return;
    std::vector<char> old(32768);
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", old.data(), static_cast<DWORD>(old.size()));
    hadFolder_ = n > 0 && n < old.size();
    if (hadFolder_)
        folder_.assign(old.data(), n);
    SetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", std::string(MAX_PATH + 40, 'x').c_str());
}

Reader::~Reader() {
    if (keptUnmade_)
        SetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", hadFolder_ ? folder_.c_str() : nullptr);
}

}  // namespace tavixcfg
