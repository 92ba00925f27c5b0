// NetbarCfg.ini kept parsed in memory, one copy per process, answered from
// while the file on disk is provably the one that was read.
#pragma once

#include <windows.h>

namespace tavix::config {

struct ConfigKey;

// What a profile read from memory gives. A missing file, section, key or
// value is answered too: an empty text, count 0, as the platform's reader
// gives it.
struct CachedText {
    bool answered;   // false: the cache cannot answer; ask the platform
    unsigned count;  // characters copied, as GetPrivateProfileStringA counts
};

// GetPrivateProfileStringA(section, key, nullptr, buffer, size, path),
// answered from memory when the file is unchanged since it was read and old
// enough to be trusted, else from a fresh read of the file. Not answered
// (the caller asks the platform) for a file the memory copy does not parse
// exactly as the platform does (bytes other than printable ASCII, tabs and
// line breaks; larger than 1 MB) or cannot read at this moment.
CachedText CachedReadText(const char* path, const ConfigKey& key, char* buffer, unsigned size);

// GetPrivateProfileIntA(section, key, fallback, path), likewise; false when
// the caller must ask the platform.
bool CachedReadInt(const char* path, const ConfigKey& key, int fallback, int* value);

// After a write through the library: the writing process drops its copy,
// so that its next getter reads the file just put in place whatever its
// times (a copy read now would not be trusted yet anyway: the file is new).
void ForgetConfigCopy();

}  // namespace tavix::config
