#include "config_lock.h"

#include "host_directory.h"
#include "../../common/object_security.h"
#include "../../common/poll_lock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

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

namespace tavix::config {
namespace {

constexpr char kFreshLockFileName[] = "NetbarCfg.lkn";

// A write holds the lock for a few milliseconds: a waiting writer looks
// again at least that often.
constexpr DWORD kLongestPauseMs = 8;

using tavix::UniqueFileLock;
using tavix::UniqueHandle;

// What a writer asks of the lock file: data access to lock it, and the
// right to read its access list to check it.
constexpr DWORD kLockAccess = tavix::kConfigLockWriterAccess;
constexpr DWORD kLockAccessWithoutCheck = kLockAccess & ~READ_CONTROL;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock file's security (see object_security.h), built only when a lock
// file is made: most writes find it in place.
class LockSecurity {
public:
    SECURITY_ATTRIBUTES* attributes() {
        if (!security_)
            security_.emplace(tavix::Guarded::kConfigLock);
        return security_->attributes();
    }

private:
    std::optional<tavix::SecurityFor> security_;
};

// A file's identity on its volume: the volume's serial number and the
// file's id, as Windows 8 and later (and Wine) give them in one question;
// before that, from GetFileInformationByHandle (which under Wine costs
// a question to the volume as well). 0 when neither answers.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t id[2] = {0, 0};
    bool operator==(const FileIdentity& o) const { return volume == o.volume && id[0] == o.id[0] && id[1] == o.id[1]; }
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
    tavix::SrwShared reading(&g_checkedLock);
    return identity.known() && identity == g_checkedLockFile;
}

void RememberChecked(const FileIdentity& identity) {
    tavix::SrwExclusive writing(&g_checkedLock);
    g_checkedLockFile = identity;
}

// A lock file with the right security, locked before it takes the name of
// a weak one, so that no writer can get in between; the weak one is let go
// of first, since a file that is open cannot be replaced. On success weak
// and weakLock hold the new file and its lock. False when the weak file
// cannot be replaced (another writer, or another program, has it open):
// weak then still holds it, locked, unless it was let go of for nothing.
bool ReplaceWeakLockFile(const char* folder, const char* lockPath, LockSecurity& security, UniqueHandle& weak,
                         UniqueFileLock& weakLock) {
    char freshPath[kPathBufferSize];
    if (!SiblingPath(folder, kFreshLockFileName, freshPath))
        return false;
    SetFileAttributesA(freshPath, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(freshPath);  // left by a writer that died here
    bool checkable = false;
    UniqueHandle fresh = OpenLockFile(freshPath, security, CREATE_NEW, &checkable);
    if (!fresh)
        return false;
    UniqueFileLock freshLock = tavix::TryLockFile(fresh.get());
    if (!freshLock)
        return false;
    weakLock.reset();
    weak.reset();
    if (!MoveFileExA(freshPath, lockPath, MOVEFILE_REPLACE_EXISTING)) {
        freshLock.reset();
        fresh.reset();
        DeleteFileA(freshPath);
        return false;
    }
    weak = std::move(fresh);
    weakLock = std::move(freshLock);
    return true;
}

}  // namespace

ConfigWriterLock::ConfigWriterLock(const char* folder) {
    char lockPath[kPathBufferSize];
    if (!SiblingPath(folder, kConfigLockFileName, lockPath))
        return;
    LockSecurity security;
    const DWORD start = GetTickCount();  // one limit for every lock file tried
    bool triedReplace = false;
    for (;;) {
        bool checkable = false;
        file_ = OpenLockFile(lockPath, security, OPEN_ALWAYS, &checkable);
        if (!file_)
            return;  // no right to write the folder: no write could succeed
        const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
        // Any refusal is another writer's lock: tried again until the limit.
        const auto tryLock = [&] {
            lock_ = tavix::TryLockFile(file_.get());
            return lock_ ? tavix::LockTry::kHeld : tavix::LockTry::kBusy;
        };
        if (tavix::PollLock(start, kConfigLockWaitMs, kLongestPauseMs, tryLock) != WAIT_OBJECT_0)
            return;
        // A writer that waited on a weak lock file which another writer
        // has replaced in the meantime holds a lock nobody else sees.
        UniqueHandle atName(CreateFileA(lockPath, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        if (atName && SameFile(atName.get(), file_.get())) {
            atName.reset();
            const FileIdentity identity = IdentityOf(file_.get());
            if (made || !checkable || triedReplace || CheckedBefore(identity) ||
                !tavix::IsConfigLockWeak(file_.get())) {
                if (checkable)
                    RememberChecked(identity);
                return;
            }
            triedReplace = true;
            if (ReplaceWeakLockFile(folder, lockPath, security, file_, lock_) || file_)
                return;
            continue;  // let go of the weak one for nothing: take it again
        }
        lock_.reset();
        file_.reset();
        if (GetTickCount() - start >= kConfigLockWaitMs)
            return;
    }
}

}  // namespace tavix::config
