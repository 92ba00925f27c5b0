// The store's security on its folder and files: made so, checked when found,
// and mended when it lets others in. Who may do what is written in
// common/object_security.h with the rest of the project's security.
#pragma once

#include <windows.h>

#include "object_security.h"

namespace tavix::environment {

using tavix::SelfIfAdministrator;

// Creates every missing folder of a full path ("C:\a\b" or
// "\\server\share\a") with the store folder's security.
bool CreateFolders(char* path);

bool HasTrustworthySecurity(const char* path, Guarded what, PSID self);

// Puts the store's own security on path (again: a file made through a
// system that narrows new files' rights, as a Unix umask does, gets it in
// full only so).
// A file only: opened without waiting on another program's oplock.
bool ApplySecurity(const char* path, Guarded what);
// file: opened with READ_CONTROL and WRITE_DAC.
bool ApplySecurityTo(HANDLE file, Guarded what);

// Puts the store's own security on path when what is there lets others in;
// false when it cannot be made trustworthy.
bool SecureObject(const char* path, Guarded what, PSID self);

// A store.dat made by an older version let every account read it, and so
// hold it open sharing nothing: its access list is narrowed to the store's
// own. A store others may read but not change is still one to write, so
// this is done as well as the system allows, and not waited for.
void CloseToOthers(const char* path, PSID self);

}  // namespace tavix::environment
