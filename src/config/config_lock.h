// The writers' lock of a folder's NetbarCfg.ini, shared by every process
// and thread that writes the file through the library.
#pragma once

#include <windows.h>

#include "../../common/unique_resource.h"

namespace tavix::config {

// Name of the lock file beside NetbarCfg.ini. No longer than the name of
// NetbarCfg.ini itself, so that it fits wherever that file's path fits.
constexpr char kConfigLockFileName[] = "NetbarCfg.lck";

// How long a writer waits for another writer before it gives up.
constexpr DWORD kConfigLockWaitMs = 5000;

// Held from construction to destruction when held() says so. folder is the
// folder of NetbarCfg.ini, in any spelling: the lock is a byte-range lock on
// a file in that folder, so every spelling that reaches the folder reaches
// the same lock, and a killed holder's lock ends with its process.
class ConfigWriterLock {
public:
    explicit ConfigWriterLock(const char* folder);
    ConfigWriterLock(const ConfigWriterLock&) = delete;
    ConfigWriterLock& operator=(const ConfigWriterLock&) = delete;

    bool held() const { return static_cast<bool>(lock_); }

private:
    tavix::UniqueHandle file_;
    tavix::UniqueFileLock lock_;  // after the file: let go of first
};

}  // namespace tavix::config
