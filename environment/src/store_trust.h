// Whose the store's place is: a store folder, store.dat or (at the default
// location) the folder above, that another account made or that leads
// elsewhere through a link or junction, is not the store. A writer sets it
// aside under another name, so that handles opened in it keep pointing at
// it, and makes a fresh store; until then no one uses it.
#pragma once

#include <windows.h>

#include "store_location.h"

namespace tavix::environment {

// What stands in the store's place and is not the administrators':
// ENV_UNTRUSTED_* bits of environment.h, 0 when all is theirs or missing.
unsigned FindUntrusted(const StoreLocation& where, PSID self);

// What stands at readers.dat, judged through a handle opened on it (with
// READ_CONTROL, not following a link): a link or junction, a file with
// other names (a hard link to some other file, which writing the copy would
// change), or a file another account owns is not the copy. ENV_UNTRUSTED_COPY
// and ENV_UNTRUSTED_COPY_LINK bits, 0 when it is the administrators'.
// writer: judge every owner (else only this process's own user's).
unsigned JudgeReadersCopy(HANDLE copy, PSID self, bool writer);

// Renames path to "<path>.untrusted-<n>" beside it.
bool PutAsideFile(const char* path);

// Renames each object flagged in found to "<its name>.untrusted-<n>"; the
// folder above first (the store goes with it). False when one stays.
bool PutAsideUntrusted(const StoreLocation& where, unsigned found);

}  // namespace tavix::environment
