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
    size_t slash = strlen(parent);
    while (slash > 0 && parent[slash - 1] != '\\')
        --slash;
    if (slash <= 3)
        return false;  // a drive's root
    parent[slash - 1] = 0;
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

// This process's own user.
bool OwnedByThisUser(const char* path) {
    PSID owner = nullptr;
    UniqueLocalMemory sd;
    UniqueHandle token;
    alignas(8) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD got = 0;
    return GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                 reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) == ERROR_SUCCESS &&
           owner && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) &&
           GetTokenInformation(token.get(), TokenUser, user, sizeof user, &got) &&
           EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
}

// A writer judges every owner. A process that may not write (it cannot
// open the writers' lock file found there) judges only what it made
// itself: Wine keeps no owners, so to another Unix user what the
// administrator made reads as someone else's too.
bool JudgesAsWriter(const StoreLocation& where, PSID self) {
    if (!self)
        return false;
    char lock_path[MAX_PATH];
    PathInFolder(lock_path, where.folder, "store.lock");
    UniqueHandle lock(CreateFileA(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return lock || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

// The bits for one object, 0 when it is missing or the administrators'.
unsigned Judge(const char* path, PSID self, bool writer, unsigned owned_bit, unsigned link_bit) {
    const DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES)
        return 0;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT)
        return link_bit;
    if (OwnedByAdministrators(path, self))
        return 0;
    return writer || OwnedByThisUser(path) ? owned_bit : 0;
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
    const bool writer = JudgesAsWriter(where, self);
    char parent[MAX_PATH];
    if (ParentOf(where, parent))
        found |= Judge(parent, self, writer, ENV_UNTRUSTED_PARENT, ENV_UNTRUSTED_PARENT_LINK);
    if (found)
        return found;  // what is below it is no one's to judge until it is gone
    found |= Judge(where.folder, self, writer, ENV_UNTRUSTED_FOLDER, ENV_UNTRUSTED_FOLDER_LINK);
    if (found)
        return found;
    return Judge(where.file, self, writer, ENV_UNTRUSTED_STORE, ENV_UNTRUSTED_STORE_LINK);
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
