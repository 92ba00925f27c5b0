#include "store_trust.h"

#include <aclapi.h>
#include <stdio.h>
#include <string.h>

#include "environment.h"
#include "no_wait_open.h"
#include "object_security.h"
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

bool IsAdministratorsOrSelf(PSID owner, PSID self) {
    return owner && IsValidSid(owner) &&
           (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
            (self && IsValidSid(self) && EqualSid(owner, self)));
}

bool IsThisUser(PSID owner) {
    const ProcessUser user;
    return owner && user.sid() && EqualSid(owner, user.sid());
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
    return IsAdministratorsOrSelf(owner, self);
}

// This process's own user.
bool OwnedByThisUser(const char* path) {
    PSID owner = nullptr;
    UniqueLocalMemory sd;
    return GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                 reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) == ERROR_SUCCESS &&
           IsThisUser(owner);
}

// A file with more than one name may be some other file under this one:
// writing the store would change it. Asking for attributes only, the open
// neither waits on nor breaks another program's oplock.
bool HasOtherNames(const char* path) {
    UniqueHandle file(CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    return file && GetFileInformationByHandle(file.get(), &info) && info.nNumberOfLinks > 1;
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
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) || (!(a & FILE_ATTRIBUTE_DIRECTORY) && HasOtherNames(path)))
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
        // Its maker may hold an oplock on it: a rename that would wait on
        // one fails instead, and the store stays unused until a later try.
        if (RenameNoWait(path, aside))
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
    found |= Judge(where.file, self, writer, ENV_UNTRUSTED_STORE, ENV_UNTRUSTED_STORE_LINK);
    if (found)
        return found;
    // Other accounts read readers.dat, so they may hold an oplock on it: it
    // is judged through a handle that never waits on one.
    char copy_path[MAX_PATH];
    PathInFolder(copy_path, where.folder, kReadersCopyName);
    UniqueHandle copy(OpenFileNoWait(copy_path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     OPEN_EXISTING, nullptr, FILE_OPEN_REPARSE_POINT));
    return copy ? JudgeReadersCopy(copy.get(), self, writer) : 0;
}

unsigned JudgeReadersCopy(HANDLE copy, PSID self, bool writer) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(copy, &info))
        return 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1)
        return ENV_UNTRUSTED_COPY_LINK;
    PSID owner = nullptr;
    UniqueLocalMemory sd;
    if (GetSecurityInfo(copy, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS)
        return 0;
    // A process that may not write made no copy: one of its own user's is
    // planted, whatever else that user may be.
    if (!writer)
        return IsThisUser(owner) ? ENV_UNTRUSTED_COPY : 0;
    return IsAdministratorsOrSelf(owner, self) ? 0 : ENV_UNTRUSTED_COPY;
}

bool PutAsideFile(const char* path) { return PutAside(path); }

bool PutAsideUntrusted(const StoreLocation& where, unsigned found) {
    char parent[MAX_PATH];
    if (found & (ENV_UNTRUSTED_PARENT | ENV_UNTRUSTED_PARENT_LINK))
        return ParentOf(where, parent) && PutAside(parent);
    if (found & (ENV_UNTRUSTED_FOLDER | ENV_UNTRUSTED_FOLDER_LINK))
        return PutAside(where.folder);
    if (found & (ENV_UNTRUSTED_STORE | ENV_UNTRUSTED_STORE_LINK))
        return PutAside(where.file);
    if (found & (ENV_UNTRUSTED_COPY | ENV_UNTRUSTED_COPY_LINK)) {
        char copy_path[MAX_PATH];
        PathInFolder(copy_path, where.folder, kReadersCopyName);
        return PutAside(copy_path);
    }
    return true;
}

}  // namespace tavix::environment
