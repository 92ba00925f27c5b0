#include "store_trust.h"

#include <aclapi.h>
#include <stdio.h>
#include <string.h>

#include "environment.h"
#include "unique_resource.h"

namespace tavix::environment {
namespace {

// The folder above the default location: %ProgramData% lets every account
// make folders, so "Tavix" itself may be someone else's.
bool ParentOf(const StoreLocation& where, char (&parent)[MAX_PATH]) {
    if (where.named)
        return false;  // a folder a technician named: what is above it is theirs to keep
    snprintf(parent, sizeof parent, "%s", where.folder);
    char* slash = strrchr(parent, '\\');
    if (!slash || slash - parent <= 2)
        return false;  // a drive's root
    *slash = 0;
    return true;
}

// Owned by LocalSystem, the Administrators or self. Under Wine, which keeps
// no descriptors, the owner is this process's user for what its Unix user
// made and another SID for anything else.
bool OwnedByAdministrators(const char* path, PSID self) {
    PSID owner = nullptr;
    UniqueLocalMemory sd;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS ||
        !owner || !IsValidSid(owner))
        return false;
    return IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
           (self && IsValidSid(self) && EqualSid(owner, self));
}

// Wine keeps no owners: anything another Unix user made reads as owned by
// ANONYMOUS LOGON, which owns nothing on Windows. For a process that may
// change such an object (the agent's administrator, for what a customer
// made) it is someone else's; for one that may not (a customer, for what
// the administrator made) it is the administrators'.
bool IsOthersUnderWine(const char* path) {
    PSID owner = nullptr;
    UniqueLocalMemory sd;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS ||
        !owner || !IsWellKnownSid(owner, WinAnonymousSid))
        return true;
    UniqueHandle opened(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return static_cast<bool>(opened);
}

// The bits for one object, 0 when it is missing or the administrators'.
unsigned Judge(const char* path, PSID self, unsigned owned_bit, unsigned link_bit) {
    const DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return 0;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return link_bit;
    return OwnedByAdministrators(path, self) || !IsOthersUnderWine(path) ? 0 : owned_bit;
}

bool PutAside(const char* path) {
    char aside[MAX_PATH];
    for (unsigned n = 1; n < 1000; ++n) {
        if (snprintf(aside, sizeof aside, "%s.untrusted-%u", path, n) >= static_cast<int>(sizeof aside))
            return false;
        if (MoveFileExA(path, aside, MOVEFILE_WRITE_THROUGH))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

}  // namespace

unsigned FindUntrusted(const StoreLocation& where, PSID self) {
    unsigned found = 0;
    char parent[MAX_PATH];
    if (ParentOf(where, parent))
        found |= Judge(parent, self, ENV_UNTRUSTED_PARENT, ENV_UNTRUSTED_PARENT_LINK);
    if (found)
        return found;  // what is below it is no one's to judge until it is gone
    found |= Judge(where.folder, self, ENV_UNTRUSTED_FOLDER, ENV_UNTRUSTED_FOLDER_LINK);
    if (found)
        return found;
    return Judge(where.file, self, ENV_UNTRUSTED_STORE, ENV_UNTRUSTED_STORE_LINK);
}

bool PutAsideUntrusted(const StoreLocation& where, unsigned found) {
    char parent[MAX_PATH];
    if (found & (ENV_UNTRUSTED_PARENT | ENV_UNTRUSTED_PARENT_LINK))
        return ParentOf(where, parent) && PutAside(parent);
    if (found & (ENV_UNTRUSTED_FOLDER | ENV_UNTRUSTED_FOLDER_LINK))
        return PutAside(where.folder);
    if (found & (ENV_UNTRUSTED_STORE | ENV_UNTRUSTED_STORE_LINK))
        return PutAside(where.file);
    return true;
}

}  // namespace tavix::environment
