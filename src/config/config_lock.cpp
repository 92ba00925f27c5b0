#include "config_lock.h"

#include "host_directory.h"

#include <aclapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Why a byte-range lock on a file of the folder, and why that file lets
// nobody read it.
//
// A named kernel object (a mutex) is found by the text of its name: two
// spellings of one folder (case, short names, a subst drive, a UNC path, a
// junction) can give two names, and any account may create the name first
// with a security of its own and hold it. A file in the folder instead is
// the same object under every spelling, and only an account that may add
// files to the folder can create it.
//
// LockFileEx, however, works on any handle with read or write data access,
// so a lock file that a customer's account can open for reading is a lock
// that account can take and keep, stalling every writer. The lock file
// therefore denies reading its data to everyone, ahead of the entries it
// inherits from the folder: only an account that the folder lets write its
// files (one that could rewrite NetbarCfg.ini anyway) can open it with data
// access, and so lock it; writers open it for writing only. Inheriting the
// rest keeps the lock in step with the folder when a technician changes who
// may write there. A lock file found without that denial while someone else
// may read it (made by hand, copied from elsewhere, or by another program)
// is replaced by one with it, under the lock.
//
// Share modes cannot serve as the lock instead: any account that can read a
// file can open it without sharing and so shut the writers out.

namespace tavixconfig {
namespace {

constexpr char kFreshLockFileName[] = "NetbarCfg.lkn";

// What a writer asks of the lock file: data access to lock it, and the
// right to read its access list to check it.
constexpr DWORD kLockAccess = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kLockAccessWithoutCheck = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kReadRights = FILE_READ_DATA | FILE_EXECUTE;

DWORD MapFileRights(DWORD mask) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &mapping);
    return mask;
}

bool IsSystemOrAdministrators(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The allow and deny entries of an access list that apply to the object
// itself, as (type, rights, sid); others are skipped.
template <typename Visit>
void ForEachEntry(const ACL* acl, Visit visit) {
    ACL_SIZE_INFORMATION info = {};
    if (!acl || !GetAclInformation(const_cast<ACL*>(acl), &info, sizeof info, AclSizeInformation))
        return;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(acl), i, &entry))
            continue;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            visit(true, MapFileRights(ace->Mask), static_cast<PSID>(&ace->SidStart));
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            ACCESS_DENIED_ACE* ace = static_cast<ACCESS_DENIED_ACE*>(entry);
            visit(false, MapFileRights(ace->Mask), static_cast<PSID>(&ace->SidStart));
        }
    }
}

// The lock file's security: one entry denying everyone the reading of its
// data, and (the list not being protected) the entries the folder passes on
// to its files after it.
class LockSecurity {
public:
    LockSecurity() = default;
    LockSecurity(const LockSecurity&) = delete;
    LockSecurity& operator=(const LockSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() {
        Build();
        return ready_ ? &attributes_ : nullptr;
    }

    // True when the lock file lets someone lock it who should not: a null
    // list, or reading granted to anyone but the system and the
    // administrators without the denial ahead of it.
    static bool IsWeak(HANDLE lockFile) {
        ACL* fileAcl = nullptr;
        UniqueLocal fileDescriptor;
        if (GetSecurityInfo(lockFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &fileAcl, nullptr,
                            reinterpret_cast<PSECURITY_DESCRIPTOR*>(fileDescriptor.out())) != ERROR_SUCCESS)
            return false;  // cannot tell; a file system without security
        if (fileAcl == nullptr)
            return true;
        bool denied = false, granted = false;
        ForEachEntry(fileAcl, [&](bool allow, DWORD rights, PSID sid) {
            if (!(rights & kReadRights)) return;
            if (!allow && IsWellKnownSid(sid, WinWorldSid) && (rights & kReadRights) == kReadRights) denied = true;
            if (allow && !IsSystemOrAdministrators(sid)) granted = true;
        });
        return granted && !denied;
    }

private:
    // Built when first needed: most writes find the lock file in place.
    void Build() {
        if (built_)
            return;
        built_ = true;
        DWORD worldSize = sizeof world_;
        if (!CreateWellKnownSid(WinWorldSid, nullptr, world_, &worldSize))
            return;
        // The maker may write it in any case (it could write the folder);
        // said here too for file systems that keep no inherited entries
        // (Wine turns the list into Unix permissions).
        DWORD userSize = 0;
        PSID user = nullptr;
        {
            UniqueHandle token;
            HANDLE raw = nullptr;
            if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
                token = UniqueHandle(raw);
                DWORD got = 0;
                if (GetTokenInformation(raw, TokenUser, tokenUser_, sizeof tokenUser_, &got)) {
                    user = reinterpret_cast<TOKEN_USER*>(tokenUser_)->User.Sid;
                    userSize = GetLengthSid(user);
                }
            }
        }
        const DWORD size = sizeof(ACL) + sizeof(ACCESS_DENIED_ACE) - sizeof(DWORD) + worldSize +
                           (user ? sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + userSize : 0);
        ACL* acl = reinterpret_cast<ACL*>(acl_);
        if (size > sizeof acl_ || !InitializeAcl(acl, size, ACL_REVISION) ||
            !AddAccessDeniedAce(acl, ACL_REVISION, kReadRights, world_) ||
            (user && !AddAccessAllowedAce(acl, ACL_REVISION, kLockAccess, user)) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
            return;
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        ready_ = true;
    }

    bool built_ = false;
    bool ready_ = false;
    DWORD acl_[64] = {};
    DWORD tokenUser_[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD) + 1] = {};
    BYTE world_[SECURITY_MAX_SID_SIZE] = {};
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
};

// A file's identity on its volume: the volume's serial number and the
// file's id, as Windows 8 and later (and Wine) give them in one question;
// before that, from GetFileInformationByHandle (which under Wine costs
// a question to the volume as well). 0 when neither answers.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t id[2] = {0, 0};
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && id[0] == o.id[0] && id[1] == o.id[1];
    }
    bool known() const { return volume != 0 || id[0] != 0 || id[1] != 0; }
};

FileIdentity IdentityOf(HANDLE file) {
    struct {
        ULONGLONG volume;
        BYTE id[16];
    } idInfo = {};
    const FILE_INFO_BY_HANDLE_CLASS kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
    FileIdentity identity;
    if (GetFileInformationByHandleEx(file, kFileIdInfo, &idInfo, sizeof idInfo)) {
        identity.volume = idInfo.volume;
        std::memcpy(identity.id, idInfo.id, sizeof identity.id);
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(file, &info)) {
        identity.volume = info.dwVolumeSerialNumber;
        identity.id[0] = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return identity;
}

bool SameFile(HANDLE a, HANDLE b) {
    const FileIdentity x = IdentityOf(a);
    return x.known() && x == IdentityOf(b);
}

bool TryLock(HANDLE file) {
    OVERLAPPED at = {};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

void Unlock(HANDLE file) {
    OVERLAPPED at = {};
    UnlockFileEx(file, 0, 1, 0, &at);
}

bool SiblingPath(const char* folder, const char* name, char (&path)[kPathBufferSize]) {
    const int n = std::snprintf(path, sizeof path, "%s\\%s", folder, name);
    return n > 0 && static_cast<unsigned>(n) < sizeof path;
}

UniqueHandle OpenLockFile(const char* path, LockSecurity& security, DWORD disposition, bool* checkable) {
    auto open = [&](DWORD access, DWORD how) {
        return UniqueHandle(CreateFileA(path, access, kShareAll, how == OPEN_EXISTING ? nullptr : security.attributes(),
                                        how, FILE_ATTRIBUTE_HIDDEN, nullptr));
    };
    // Most writes find the file in place: its security is only built for
    // making one.
    DWORD how = disposition == OPEN_ALWAYS ? OPEN_EXISTING : disposition;
    UniqueHandle file = open(kLockAccess, how);
    if (!file && how == OPEN_EXISTING && GetLastError() == ERROR_FILE_NOT_FOUND)
        file = open(kLockAccess, how = disposition);
    *checkable = static_cast<bool>(file);
    if (!file && GetLastError() == ERROR_ACCESS_DENIED)
        file = open(kLockAccessWithoutCheck, how);
    if (file && how == OPEN_EXISTING)
        SetLastError(ERROR_ALREADY_EXISTS);
    return file;
}

// The lock file this process last found sound, by identity: it is not
// checked again at every write.
SRWLOCK g_checkedLock = SRWLOCK_INIT;
FileIdentity g_checkedLockFile;

bool CheckedBefore(const FileIdentity& identity) {
    AcquireSRWLockShared(&g_checkedLock);
    const bool checked = identity.known() && identity == g_checkedLockFile;
    ReleaseSRWLockShared(&g_checkedLock);
    return checked;
}

void RememberChecked(const FileIdentity& identity) {
    AcquireSRWLockExclusive(&g_checkedLock);
    g_checkedLockFile = identity;
    ReleaseSRWLockExclusive(&g_checkedLock);
}

// A lock file with the right security, locked before it takes the name of
// a weak one, so that no writer can get in between; the caller has let go
// of the weak one, since a file that is open cannot be replaced. Returns no
// handle when the weak file cannot be replaced (another writer, or another
// program, has it open): the caller then goes on with the weak one.
UniqueHandle ReplaceWeakLockFile(const char* folder, const char* lockPath, LockSecurity& security,
                                 UniqueHandle& weak) {
    char freshPath[kPathBufferSize];
    if (!SiblingPath(folder, kFreshLockFileName, freshPath))
        return UniqueHandle();
    SetFileAttributesA(freshPath, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(freshPath);  // left by a writer that died here
    bool checkable = false;
    UniqueHandle fresh = OpenLockFile(freshPath, security, CREATE_NEW, &checkable);
    if (!fresh || !TryLock(fresh.get()))
        return UniqueHandle();
    Unlock(weak.get());
    weak.reset();
    if (!MoveFileExA(freshPath, lockPath, MOVEFILE_REPLACE_EXISTING)) {
        fresh.reset();
        DeleteFileA(freshPath);
        return UniqueHandle();
    }
    return fresh;
}

}  // namespace

ConfigWriterLock::ConfigWriterLock(const char* folder) {
    char lockPath[kPathBufferSize];
    if (!SiblingPath(folder, kConfigLockFileName, lockPath))
        return;
    LockSecurity security;
    const DWORD start = GetTickCount();
    DWORD pause = 1;
    bool triedReplace = false;
    for (;;) {
        bool checkable = false;
        file_ = OpenLockFile(lockPath, security, OPEN_ALWAYS, &checkable);
        if (!file_)
            return;  // no right to write the folder: no write could succeed
        const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
        bool locked = false;
        while (!(locked = TryLock(file_.get())) && GetTickCount() - start < kConfigLockWaitMs) {
            Sleep(pause);
            pause = pause < 8 ? pause * 2 : 8;
        }
        if (!locked)
            return;
        // A writer that waited on a weak lock file which another writer
        // has replaced in the meantime holds a lock nobody else sees.
        UniqueHandle atName(CreateFileA(lockPath, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        if (atName && SameFile(atName.get(), file_.get())) {
            atName.reset();
            const FileIdentity identity = IdentityOf(file_.get());
            if (made || !checkable || triedReplace || CheckedBefore(identity) || !LockSecurity::IsWeak(file_.get())) {
                if (checkable)
                    RememberChecked(identity);
                held_ = true;
                return;
            }
            triedReplace = true;
            UniqueHandle fresh = ReplaceWeakLockFile(folder, lockPath, security, file_);
            if (fresh) {
                file_ = static_cast<UniqueHandle&&>(fresh);
                held_ = true;
                return;
            }
            if (!file_)
                continue;  // let go of the weak one for nothing: take it again
            held_ = true;
            return;
        }
        Unlock(file_.get());
        file_.reset();
        if (GetTickCount() - start >= kConfigLockWaitMs)
            return;
    }
}

ConfigWriterLock::~ConfigWriterLock() {
    if (held_)
        Unlock(file_.get());
}

}  // namespace tavixconfig
