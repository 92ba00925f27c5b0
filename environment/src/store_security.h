// Who may do what to the store's folder and files, as security descriptors
// the store applies, and the test it puts found descriptors to. Nothing here
// touches a file: environment.cpp reads, applies and repairs.
#pragma once

#include <windows.h>

namespace envstore {

// kFolder: the store's folder (and what inherits from it: store.dat and
// the kept-aside copies). kStore: store.dat itself. kLock: the writers'
// lock file, which only writers may open at all. kOpenStore: open.dat and
// open.lock, the store of the keys the administrator opened to every
// account, which every account may read and write but not delete or
// re-secure.
enum class Guarded { kFolder, kStore, kLock, kOpenStore };

// LocalSystem and the Administrators have full control; every account may
// read the folder and the store (never the lock file). Protected: nothing
// is inherited from the folders above.
const char* SecuritySddl(Guarded what);

// True when no one but LocalSystem, the Administrators and `self` (may be
// null: the user of a process that is itself an administrator) owns the
// object or is granted more than reading it (for the lock file: more than
// its attributes). A missing DACL (everyone allowed everything) fails.
bool IsTrustworthy(PSECURITY_DESCRIPTOR sd, Guarded what, PSID self);

}  // namespace envstore
