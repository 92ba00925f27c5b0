// environment.dll: the operations over a file-backed store that each process
// maps once. The layout and the checks live in store_format.cpp, the security
// in the project's security module (common/object_security.cpp); this
// file finds the store, opens, locks, flushes, and keeps damaged files aside.

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "environment.h"
#include "store_format.h"
#include "store_security.h"
#include "test_hooks.h"
#include "unique_resource.h"
#include "writer_lock.h"

using namespace envstore;
using tavix::UniqueHandle;

namespace {

constexpr int kKeptCopies = 3;  // newest store.corrupt-<n> files kept

// Where the crash tests stop a writer (common/test_hooks.h).
constexpr tavix::StopPoints kWriteStops = {"TAVIX_ENVIRONMENT_TEST_STOP", "slot-written"};

// One store file as this process has it mapped, with its writers' lock.
struct StoreFile {
    explicit StoreFile(const char* prefix) : copy_prefix(prefix) {}
    const char* copy_prefix;    // of its kept-aside copies
    bool writable = false;      // this process may write it (else the view is read-only)
    volatile LONG writers = 0;  // 1 while a thread of this process writes
    UniqueHandle file;
    UniqueHandle lock_file;
    UniqueHandle mapping;
    tavix::UniqueView memory;
    View view;
};

struct Process {
    SRWLOCK open_lock = SRWLOCK_INIT;
    bool ready = false;  // dir, path and main are set, for good
    char dir[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    StoreFile main{"store.corrupt-"};
    // The store of opened keys (open.dat), mapped when first needed.
    SRWLOCK side_lock = SRWLOCK_INIT;
    bool side_ready = false;  // side is set, for good
    StoreFile side{"open.corrupt-"};
};

Process g;

// Open counts, one cache line per group of threads: a thread's EnvOpen and
// EnvClose change only its own line, so readers on several cores do not
// contend. The store is open while any count is above zero.
struct alignas(64) OpenCount {
    LONG n;
    char pad[64 - sizeof(LONG)];
};
constexpr unsigned kOpenCounts = 64;
OpenCount g_opens[kOpenCounts];

inline OpenCount& ThisThreadsCount() {
    // The thread id, from the thread's own information block (x86).
    unsigned long id;
    __asm__("movl %%fs:0x24, %0" : "=r"(id));
    return g_opens[(id >> 2) % kOpenCounts];
}

bool IsOpen() {
    if (__atomic_load_n(&ThisThreadsCount().n, __ATOMIC_ACQUIRE) > 0)
        return true;
    for (const OpenCount& c : g_opens)
        if (__atomic_load_n(&c.n, __ATOMIC_ACQUIRE) > 0)
            return true;
    return false;
}

bool TakeOne(OpenCount& c) {
    LONG n = __atomic_load_n(&c.n, __ATOMIC_ACQUIRE);
    while (n > 0)
        if (__atomic_compare_exchange_n(&c.n, &n, n - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

bool KeyLength(const char* key, uint32_t* len) {
    if (!key)
        return false;
    *len = static_cast<uint32_t>(strnlen(key, kKeyField));
    return *len >= 1 && *len <= ENV_MAX_KEY;
}

// ---- location --------------------------------------------------------------

bool IsDirectory(const char* path) {
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates every missing folder of a full path ("C:\a\b" or "\\server\share\a").
bool CreateFolders(char* path) {
    SecurityFor security(Guarded::kFolder);
    if (!security.valid())
        return false;
    char* p = path;
    if (p[0] == '\\' && p[1] == '\\') {  // skip \\server\share
        p = strchr(p + 2, '\\');
        if (p)
            p = strchr(p + 1, '\\');
    } else {
        p = strchr(p, '\\');  // skip the drive's root
    }
    while (p) {
        p = strchr(p + 1, '\\');
        if (p)
            *p = 0;
        if (!IsDirectory(path) && !CreateDirectoryA(path, security.attributes()) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            if (p)
                *p = '\\';
            return false;
        }
        if (p)
            *p = '\\';
    }
    return IsDirectory(path);
}

// "X:\..." or "\\server\share\...", either slash. A relative path would name
// another store in every working folder.
bool IsAbsolute(const char* p) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    const bool drive = ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && slash(p[2]);
    return drive || (slash(p[0]) && slash(p[1]));
}

// The store's folder (full path, no trailing backslash but a drive root's)
// and store.dat's path.
bool ResolveLocation(char* dir, char* path) {
    char named[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", named, sizeof named);
    if (n >= sizeof named)
        return false;
    if (n == 0) {
        if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, named)))
            return false;
        if (strlen(named) + sizeof "\\Tavix\\environment" > sizeof named)
            return false;
        strcat(named, "\\Tavix\\environment");
    }
    if (!IsAbsolute(named))
        return false;
    const DWORD full = GetFullPathNameA(named, MAX_PATH, dir, nullptr);
    if (full == 0 || full > ENV_MAX_DIR)
        return false;
    size_t len = strlen(dir);
    while (len > 3 && dir[len - 1] == '\\')
        dir[--len] = 0;
    snprintf(path, MAX_PATH, "%s%sstore.dat", dir, dir[len - 1] == '\\' ? "" : "\\");
    return true;
}

void PathInDir(char* out, const char* name) {
    const size_t len = strlen(g.dir);
    snprintf(out, MAX_PATH, "%s%s%s", g.dir, len && g.dir[len - 1] == '\\' ? "" : "\\", name);
}

// ---- security --------------------------------------------------------------

// The user of this process when it is itself an administrator: what it
// created is owned by it, and is as safe as the Administrators' own.
class SelfIfAdministrator {
public:
    SelfIfAdministrator() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        UniqueHandle owned(token);
        DWORD size = 0;
        if (!GetTokenInformation(token, TokenUser, buffer_, sizeof buffer_, &size))
            return;
        BYTE admins[SECURITY_MAX_SID_SIZE];
        DWORD admins_size = sizeof admins;
        BOOL member = FALSE;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) ||
            !CheckTokenMembership(nullptr, admins, &member) || !member)
            return;
        sid_ = reinterpret_cast<TOKEN_USER*>(buffer_)->User.Sid;
    }
    PSID get() const { return sid_; }

private:
    alignas(8) BYTE buffer_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    PSID sid_ = nullptr;
};

bool HasTrustworthySecurity(const char* path, Guarded what, PSID self) {
    tavix::UniqueLocalMemory sd;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS)
        return false;
    return IsTrustworthy(sd.get(), what, self);
}

// Puts the store's own security on path (again: a file made through a
// system that narrows new files' rights, as a Unix umask does, gets it in
// full only so).
bool ApplySecurity(const char* path, Guarded what) {
    SecurityFor security(what);
    if (!security.valid())
        return false;
    return SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 security.dacl(), nullptr) == ERROR_SUCCESS;
}

// Puts the store's own security on path when what is there lets others in;
// false when it cannot be made trustworthy.
bool SecureObject(const char* path, Guarded what, PSID self) {
    if (HasTrustworthySecurity(path, what, self))
        return true;
    SecurityFor security(what);
    if (!security.valid())
        return false;
    PSID owner = security.owner();
    PACL dacl = security.dacl();
    const SECURITY_INFORMATION dacl_only = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    // Taking ownership may need a privilege we do not have; the DACL alone
    // may still be enough when the owner is one of us.
    if (SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, dacl_only | OWNER_SECURITY_INFORMATION, owner,
                              nullptr, dacl, nullptr) != ERROR_SUCCESS)
        SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, dacl_only, nullptr, nullptr, dacl, nullptr);
    return HasTrustworthySecurity(path, what, self);
}

// ---- the files -------------------------------------------------------------

HANDLE OpenDataFile(const char* path, bool write) {
    // No FILE_SHARE_DELETE: nobody renames or deletes the store under us.
    return CreateFileA(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A lock file: made when missing only by those who may (create), with the
// security given; opened for writing, or not at all.
HANDLE OpenLockFile(const char* name, Guarded what, bool create) {
    char lock_path[MAX_PATH];
    PathInDir(lock_path, name);
    SecurityFor security(what);
    if (!security.valid())
        return INVALID_HANDLE_VALUE;
    return CreateFileA(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       security.attributes(), create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SetSize(HANDLE file, uint32_t size) {
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// A sound header of another layout: a newer store's file, left as it is.
bool IsForeign(HANDLE file) {
    alignas(8) uint8_t page[kHeaderSize] = {};
    OVERLAPPED at = {};
    DWORD got = 0;
    if (!ReadFile(file, page, sizeof page, &got, &at))
        return false;
    return View(page).CheckHeader() == HeaderCheck::kForeign;
}

bool SizeIsRight(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) && size.QuadPart == kFileSize;
}

// A new store file is made complete under another name and then renamed
// into place, so it is never seen half made.
bool CreateStoreFile(const char* path, Guarded what) {
    char fresh[MAX_PATH];
    snprintf(fresh, sizeof fresh, "%s.new", path);
    SecurityFor security(what);
    if (!security.valid())
        return false;
    bool ok;
    {
        UniqueHandle f(
            CreateFileA(fresh, GENERIC_WRITE, 0, security.attributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f)
            return false;
        uint8_t page[kHeaderSize];
        InitHeaderPage(page);
        DWORD written = 0;
        ok = SetSize(f.get(), kFileSize) && SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN) == 0 &&
             WriteFile(f.get(), page, kHeaderSize, &written, nullptr) && written == kHeaderSize &&
             FlushFileBuffers(f.get());
    }
    if (ok)
        ok = MoveFileExA(fresh, path, MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileA(fresh);
    return ok;
}

// n of "<prefix><n>", or 0 for any other name.
unsigned long CopyNumber(const char* name, const char* prefix) {
    const size_t len = strlen(prefix);
    if (strncmp(name, prefix, len) != 0)
        return 0;
    const char* digits = name + len;
    char* end = nullptr;
    const unsigned long n = strtoul(digits, &end, 10);
    return end != digits && *end == 0 && n < 0x7fffffff ? n : 0;
}

// Deletes all but the newest kKeptCopies - 1 copies; returns the newest n.
unsigned long PruneCopies(const char* prefix) {
    char pattern[MAX_PATH], leaf[40];
    snprintf(leaf, sizeof leaf, "%s*", prefix);
    PathInDir(pattern, leaf);
    unsigned long newest = 0;
    WIN32_FIND_DATAA fd;
    for (int pass = 0; pass < 2; ++pass) {
        tavix::UniqueFindHandle h(FindFirstFileA(pattern, &fd));
        if (!h)
            return newest;
        do {
            const unsigned long n = CopyNumber(fd.cFileName, prefix);
            if (pass == 0 && n > newest)
                newest = n;
            if (pass == 1 && n && n + (kKeptCopies - 1) <= newest) {
                char old[MAX_PATH];
                PathInDir(old, fd.cFileName);
                DeleteFileA(old);
            }
        } while (FindNextFileA(h.get(), &fd));
    }
    return newest;
}

// Copies a store file, as it stands, to <prefix><n> before a repair changes
// it, at most once per repair. A copy that cannot be made (no room, no right
// to make files in the folder) does not stop the repair.
void KeepAside(const StoreFile& s, bool* tried) {
    if (*tried)
        return;
    *tried = true;
    char name[MAX_PATH];
    UniqueHandle copy;
    const unsigned long newest = PruneCopies(s.copy_prefix);
    for (unsigned long n = newest + 1; n < newest + 4 && !copy; ++n) {
        char leaf[40];
        snprintf(leaf, sizeof leaf, "%s%lu", s.copy_prefix, n);
        PathInDir(name, leaf);
        copy.reset(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!copy)
        return;
    static uint8_t buffer[64 * 1024];           // only ever used under a writers' lock
    static SRWLOCK buffer_lock = SRWLOCK_INIT;  // the two files' locks are two
    tavix::SrwExclusive guard(&buffer_lock);
    bool ok = true;
    for (uint64_t at = 0; ok;) {
        OVERLAPPED o = {};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0, put = 0;
        if (!ReadFile(s.file.get(), buffer, sizeof buffer, &got, &o)) {
            ok = GetLastError() == ERROR_HANDLE_EOF;
            break;
        }
        if (got == 0)
            break;
        ok = WriteFile(copy.get(), buffer, got, &put, nullptr) && put == got;
        at += got;
    }
    ok = ok && FlushFileBuffers(copy.get());
    copy.reset();
    if (!ok)
        DeleteFileA(name);  // a partial copy would only mislead
}

bool FlushRange(const void* p, size_t n) { return FlushViewOfFile(p, n) != 0; }

bool FlushAll(const StoreFile& s) { return FlushRange(s.view.base(), kFileSize) && FlushFileBuffers(s.file.get()); }

bool StoreIsClean(const View& v) {
    if (v.CheckHeader() != HeaderCheck::kOk)
        return false;
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
        if (IsDamage(v.Check(i)))
            return false;
    return true;
}

// Under the file's writers' lock: checks the whole file and repairs what
// fails, after keeping a copy aside. `damaged` says a damage was already
// found (a wrong size). ENV_FAILED when the store must not be used.
int RepairLocked(const StoreFile& s, bool damaged, bool* tried) {
    const View& v = s.view;
    const HeaderCheck header = v.CheckHeader();
    if (header == HeaderCheck::kForeign)
        return ENV_FAILED;
    bool changed = false;
    if (header == HeaderCheck::kUpgrade) {
        v.ClearUnfinishedInserts();
        v.WriteHeader();
        changed = true;
    } else if (header == HeaderCheck::kDamaged) {
        KeepAside(s, tried);
        v.WriteHeader();
        changed = damaged = true;
    }
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        // An orphan's gap is mended first; its value is then checked again.
        for (int pass = 0; pass < 3; ++pass) {
            const EntryCheck c = v.Check(i);
            if (!IsDamage(c))
                break;
            KeepAside(s, tried);
            v.Fix(i, c);
            changed = damaged = true;
        }
    }
    if (changed && !FlushAll(s))
        return ENV_FAILED;
    return damaged ? ENV_REPAIRED : ENV_OK;
}

// Opens, checks (repairing when it may write) and maps one store file into
// s. `create`: make the file when missing. ENV_OK, ENV_REPAIRED or
// ENV_FAILED; on failure s is untouched.
int MapStoreFile(StoreFile* s, const char* path, Guarded what, UniqueHandle* lock_file, bool writable, bool create) {
    WriterLock lock(&s->writers, lock_file->get());
    auto locked = [&lock] { return lock.Acquire(ENV_LOCK_TIMEOUT_MS) == WAIT_OBJECT_0; };
    UniqueHandle file(OpenDataFile(path, writable));
    // No right to write, or another program holds the file denying writers:
    // this process can still read.
    if (!file && writable && (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION)) {
        writable = false;
        file.reset(OpenDataFile(path, false));
    }
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND && writable && create) {
        if (!locked())
            return ENV_FAILED;
        file.reset(OpenDataFile(path, true));
        if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
            if (!CreateStoreFile(path, what))
                return ENV_FAILED;
            file.reset(OpenDataFile(path, true));
        }
    }
    if (!file)
        return ENV_FAILED;
    if (IsForeign(file.get()))
        return ENV_FAILED;

    // Mapping extends a short file, so the size is checked (and the file kept
    // aside) first.
    StoreFile probe{s->copy_prefix};
    bool damaged = false, tried = false;
    if (!SizeIsRight(file.get())) {
        if (!writable || !locked())
            return ENV_FAILED;
        if (!SizeIsRight(file.get())) {
            probe.file = static_cast<UniqueHandle&&>(file);
            KeepAside(probe, &tried);
            file = static_cast<UniqueHandle&&>(probe.file);
            if (!SetSize(file.get(), kFileSize))
                return ENV_FAILED;
            damaged = true;
        }
    }

    UniqueHandle mapping(
        CreateFileMappingA(file.get(), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, kFileSize, nullptr));
    if (!mapping)
        return ENV_FAILED;
    tavix::UniqueView memory;
    memory.reset(MapViewOfFile(mapping.get(), writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, kFileSize));
    if (!memory.get())
        return ENV_FAILED;
    const View view(memory.get());
    if (view.CheckHeader() == HeaderCheck::kForeign)
        return ENV_FAILED;

    int result = ENV_OK;
    if (writable && (damaged || !StoreIsClean(view))) {
        if (!locked())
            return ENV_FAILED;
        probe.file = static_cast<UniqueHandle&&>(file);
        probe.view = view;
        result = RepairLocked(probe, damaged, &tried);
        file = static_cast<UniqueHandle&&>(probe.file);
        if (result == ENV_FAILED)
            return ENV_FAILED;
    }
    s->writable = writable;
    s->file = static_cast<UniqueHandle&&>(file);
    s->lock_file = static_cast<UniqueHandle&&>(*lock_file);
    s->mapping = static_cast<UniqueHandle&&>(mapping);
    s->memory = static_cast<tavix::UniqueView&&>(memory);
    s->view = view;
    return result;
}

// First EnvOpen of the process: find, create or check the store and map it.
// A process that may not write the store (or whose store's security cannot
// be trusted) maps it read-only.
int OpenStore() {
    if (!ResolveLocation(g.dir, g.path) || !CreateFolders(g.dir))
        return ENV_FAILED;
    const SelfIfAdministrator self;
    UniqueHandle lock_file(OpenLockFile("store.lock", Guarded::kLock, true));
    bool writable = static_cast<bool>(lock_file);
    if (writable) {
        char lock_path[MAX_PATH];
        PathInDir(lock_path, "store.lock");
        const bool exists = GetFileAttributesA(g.path) != INVALID_FILE_ATTRIBUTES;
        if (!HasTrustworthySecurity(g.dir, Guarded::kFolder, self.get()) ||
            !HasTrustworthySecurity(lock_path, Guarded::kLock, self.get()) ||
            (exists && !HasTrustworthySecurity(g.path, Guarded::kStore, self.get()))) {
            // Security found weaker than ours (a folder made by someone else, or
            // by an older version of the store) is repaired, or nothing is written.
            WriterLock lock(&g.main.writers, lock_file.get());
            writable = lock.Acquire(ENV_LOCK_TIMEOUT_MS) == WAIT_OBJECT_0 &&
                       SecureObject(g.dir, Guarded::kFolder, self.get()) &&
                       SecureObject(lock_path, Guarded::kLock, self.get()) &&
                       (!exists || SecureObject(g.path, Guarded::kStore, self.get()));
        }
    }
    const int result = MapStoreFile(&g.main, g.path, Guarded::kStore, &lock_file, writable, true);
    return result;
}

// The store of opened keys, mapped on first need; `create` (for an
// administrator opening a key) makes it when missing. False when there is
// none to use.
bool MapSide(bool create) {
    if (__atomic_load_n(&g.side_ready, __ATOMIC_ACQUIRE))
        return true;
    tavix::SrwExclusive guard(&g.side_lock);
    if (g.side_ready)
        return true;
    create = create && g.main.writable;
    char path[MAX_PATH];
    PathInDir(path, "open.dat");
    UniqueHandle lock_file(OpenLockFile("open.lock", Guarded::kOpenStore, create));
    if (!lock_file && !create && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    const int r = MapStoreFile(&g.side, path, Guarded::kOpenStore, &lock_file, static_cast<bool>(lock_file), create);
    if (r == ENV_FAILED)
        return false;
    if (create) {
        char lock_path[MAX_PATH];
        PathInDir(lock_path, "open.lock");
        ApplySecurity(path, Guarded::kOpenStore);
        ApplySecurity(lock_path, Guarded::kOpenStore);
    }
    __atomic_store_n(&g.side_ready, true, __ATOMIC_RELEASE);
    return true;
}

// A reader that met a damaged value has the file repaired now if it may
// write and the lock is free; otherwise the next writer of that key or the
// next process does it.
void RepairIfLockFree(const StoreFile& s) {
    if (!s.writable)
        return;
    WriterLock lock(const_cast<volatile LONG*>(&s.writers), s.lock_file.get());
    bool tried = false;
    if (lock.Acquire(0) == WAIT_OBJECT_0)
        RepairLocked(s, false, &tried);
}

// The lock of a writable file: ENV_OK when taken, else the write's result.
int TakeLock(const StoreFile& s, WriterLock* lock) {
    if (!s.writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return ENV_FAILED;
    }
    const DWORD w = lock->Acquire(ENV_LOCK_TIMEOUT_MS);
    if (w == WAIT_TIMEOUT)
        return ENV_BUSY;
    return w == WAIT_OBJECT_0 ? ENV_OK : ENV_FAILED;
}

// Under the lock: the entry for key, repaired first if it is damaged: the
// old value stays in the file until the next write, so a damaged file goes
// aside before anything replaces it. A repair may drop the entry, so the key
// is looked up again. -1: the table is full; -2: the repair failed.
int FindRepaired(const StoreFile& s, const char* key, uint32_t key_len, uint32_t hash, bool* found) {
    int i = s.view.FindForWrite(key, key_len, hash, found);
    if (i >= 0 && *found && IsDamage(s.view.Check(i))) {
        bool tried = false;
        if (RepairLocked(s, false, &tried) == ENV_FAILED)
            return -2;
        i = s.view.FindForWrite(key, key_len, hash, found);
    }
    return i;
}

// Under the lock: stores a value in entry i (found: the key's own).
int WriteLocked(const StoreFile& s, int i, bool found, const char* key, uint32_t key_len, uint32_t hash,
                const void* data, uint32_t length, uint32_t flags) {
    const uint32_t state = s.view.Prepare(i, found, key, key_len, hash, data, length, flags);
    tavix::StopPoint(kWriteStops, g.dir, "slot-written");
    // The new copy reaches the disk before the state that makes it current,
    // and the state before the call returns.
    Entry* e = s.view.entry(i);
    const Slot* sl = s.view.slot(i, StateSlot(state));
    if (!FlushRange(sl, offsetof(Slot, data) + length) || !FlushRange(e, sizeof *e) || !FlushFileBuffers(s.file.get()))
        return ENV_IO_ERROR;
    tavix::StopPoint(kWriteStops, g.dir, "slot-flushed");
    s.view.Publish(i, found, key_len, state);
    tavix::StopPoint(kWriteStops, g.dir, "published");
    if (!FlushRange(e, sizeof *e) || !FlushFileBuffers(s.file.get()))
        return ENV_IO_ERROR;
    return ENV_OK;
}

// Under the lock: removes entry i's key, in one aligned store.
int RemoveLocked(const StoreFile& s, int i) {
    s.view.Remove(i);
    Entry* e = s.view.entry(i);
    if (!FlushRange(&e->key_len, sizeof e->key_len) || !FlushFileBuffers(s.file.get()))
        return ENV_IO_ERROR;
    return ENV_OK;
}

// Whether the administrator opened key to every account: the main store
// holds it with kOpenKey.
bool IsOpenKey(const char* key, uint32_t key_len, uint32_t hash) {
    const int i = g.main.view.Find(key, key_len, hash);
    if (i < 0)
        return false;
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0, flags = 0;
    return g.main.view.Read(i, value, &n, &flags) == ReadResult::kOk && (flags & kOpenKey);
}

// Keys in the store of opened keys that are not opened (any more) are
// dropped, so that no one can fill it with keys of their own.
void DropUnopenedLocked() {
    char key[kKeyField];
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        if (!g.side.view.KeyAt(i, key))
            continue;
        const uint32_t len = static_cast<uint32_t>(strlen(key));
        if (!IsOpenKey(key, len, KeyHash(key, len)))
            RemoveLocked(g.side, static_cast<int>(i));
    }
}

// Takes store file s's writers' lock and finds key's entry in it,
// repaired first if damaged: ENV_OK with *index (-1: every entry is taken)
// and *found, else the failure to report.
int LockAndFind(const StoreFile& s, WriterLock* lock, const char* key, uint32_t key_len, uint32_t hash, int* index,
                bool* found) {
    const int taken = TakeLock(s, lock);
    if (taken != ENV_OK)
        return taken;
    *index = FindRepaired(s, key, key_len, hash, found);
    return *index == -2 ? ENV_FAILED : ENV_OK;
}

// Under the lock of the store of opened keys, where a write found no free
// entry (index -1): the keys no longer opened make room, and key's entry is
// looked up again. Any other index stands.
int RoomForOpenKey(int index, const char* key, uint32_t key_len, uint32_t hash, bool* found) {
    if (index != -1)
        return index;
    DropUnopenedLocked();
    return FindRepaired(g.side, key, key_len, hash, found);
}

// A write or removal (data null, length 0, remove true) of an opened key.
int ChangeOpenKey(const char* key, uint32_t key_len, uint32_t hash, const void* data, uint32_t length, bool remove) {
    if (!MapSide(false))
        return remove ? ENV_NOT_FOUND : ENV_FAILED;
    WriterLock lock(&g.side.writers, g.side.lock_file.get());
    int i = -1;
    bool found = false;
    const int taken = LockAndFind(g.side, &lock, key, key_len, hash, &i, &found);
    if (taken != ENV_OK)
        return taken;
    if (remove)
        return i >= 0 && found ? RemoveLocked(g.side, i) : ENV_NOT_FOUND;
    i = RoomForOpenKey(i, key, key_len, hash, &found);
    if (i < 0)
        return ENV_FAILED;
    return WriteLocked(g.side, i, found, key, key_len, hash, data, length, 0);
}

// A write or removal in the main store; ENV_FAILED + 1000 when the key
// turned out to be opened (the caller goes to the store of opened keys).
constexpr int kGoOpen = 1000;
int ChangeMainKey(const char* key, uint32_t key_len, uint32_t hash, const void* data, uint32_t length, bool remove) {
    WriterLock lock(&g.main.writers, g.main.lock_file.get());
    int i = -1;
    bool found = false;
    const int taken = LockAndFind(g.main, &lock, key, key_len, hash, &i, &found);
    if (taken != ENV_OK)
        return taken;
    if (found && IsOpenKey(key, key_len, hash))
        return kGoOpen;
    if (remove)
        return i >= 0 && found ? RemoveLocked(g.main, i) : ENV_NOT_FOUND;
    if (i < 0)
        return ENV_FAILED;  // every entry is taken
    return WriteLocked(g.main, i, found, key, key_len, hash, data, length, 0);
}

int ChangeKey(const char* key, const void* data, uint32_t length, bool remove) {
    uint32_t key_len = 0;
    if (!IsOpen() || !KeyLength(key, &key_len))
        return ENV_FAILED;
    const uint32_t hash = KeyHash(key, key_len);
    if (IsOpenKey(key, key_len, hash))
        return ChangeOpenKey(key, key_len, hash, data, length, remove);
    if (!g.main.writable) {
        SetLastError(ERROR_ACCESS_DENIED);  // the caller's only clue why
        return ENV_FAILED;
    }
    const int r = ChangeMainKey(key, key_len, hash, data, length, remove);
    return r == kGoOpen ? ChangeOpenKey(key, key_len, hash, data, length, remove) : r;
}

// Delivers entry i's value of store file s to the caller.
int Deliver(const StoreFile& s, int i, void* buffer, unsigned int* length, uint32_t* flags) {
    // Checked in a copy of our own: the caller's buffer only ever gets a
    // whole, verified value.
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0;
    switch (s.view.Read(i, value, &n, flags)) {
    case ReadResult::kOk: break;
    case ReadResult::kFree: return ENV_NOT_FOUND;
    case ReadResult::kBusy: return ENV_BUSY;
    case ReadResult::kLost: return ENV_CORRUPT;
    case ReadResult::kCorrupt: RepairIfLockFree(s); return ENV_CORRUPT;
    }
    if (flags && (*flags & kOpenKey))
        return ENV_OK;  // the value is elsewhere
    if (n > *length) {
        *length = n;
        return ENV_TOO_LONG;
    }
    if (n)
        memcpy(buffer, value, n);
    *length = n;
    return ENV_OK;
}

// Fills *report from the store's files without changing anything.
void Inspect(EnvInspection* report) {
    char dir[MAX_PATH], path[MAX_PATH];
    if (!ResolveLocation(dir, path))
        return;
    snprintf(report->folder, sizeof report->folder, "%s", dir);
    if (!IsDirectory(dir)) {
        report->state = ENV_NOT_FOUND;
        return;
    }
    UniqueHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        report->state = GetLastError() == ERROR_FILE_NOT_FOUND ? ENV_NOT_FOUND : ENV_FAILED;
        return;
    }
    UniqueHandle probe(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    report->writable = static_cast<bool>(probe) ? 1 : 0;
    probe.reset();
    char lock_path[MAX_PATH];
    snprintf(lock_path, sizeof lock_path, "%s%sstore.lock", dir, dir[strlen(dir) - 1] == '\\' ? "" : "\\");
    UniqueHandle lock_file(CreateFileA(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (lock_file && !tavix::TryLockFile(lock_file.get()))
        report->lock_held = 1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) {
        report->state = ENV_FAILED;
        return;
    }
    report->file_size = size.QuadPart > 0xffffffffLL ? 0xffffffffu : static_cast<unsigned>(size.QuadPart);
    alignas(8) uint8_t page[kHeaderSize] = {};
    OVERLAPPED at = {};
    DWORD got = 0;
    if (!ReadFile(file.get(), page, sizeof page, &got, &at) && GetLastError() != ERROR_HANDLE_EOF) {
        report->state = ENV_FAILED;
        return;
    }
    const HeaderCheck header = View(page).CheckHeader();
    if (header == HeaderCheck::kForeign) {
        report->format_version = reinterpret_cast<const Header*>(page)->format;
        report->state = ENV_FAILED;
        return;
    }
    report->format_version = kFormat;
    report->keys_capacity = ENV_MAX_KEYS;
    if (size.QuadPart != kFileSize) {
        report->state = ENV_CORRUPT;
        return;
    }
    UniqueHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, kFileSize, nullptr));
    tavix::UniqueView memory;
    if (mapping)
        memory.reset(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kFileSize));
    if (!memory.get()) {
        report->state = ENV_FAILED;
        return;
    }
    const View view(memory.get());
    bool damaged = header == HeaderCheck::kDamaged;
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        const EntryCheck c = view.Check(i);
        // An older store's unfinished insert is cleared, not repaired.
        if (IsDamage(c) && !(c == EntryCheck::kBadState && header == HeaderCheck::kUpgrade))
            damaged = true;
        if (view.IsLive(i))
            ++report->keys_used;
    }
    report->state = damaged ? ENV_CORRUPT : ENV_OK;
}

}  // namespace

extern "C" {

int __cdecl EnvOpen(void) {
    int result = ENV_OK;
    if (!__atomic_load_n(&g.ready, __ATOMIC_ACQUIRE)) {
        tavix::SrwExclusive guard(&g.open_lock);
        if (!g.ready) {
            result = OpenStore();
            if (result == ENV_FAILED)
                return ENV_FAILED;
            __atomic_store_n(&g.ready, true, __ATOMIC_RELEASE);
        }
    }
    __atomic_add_fetch(&ThisThreadsCount().n, 1, __ATOMIC_ACQ_REL);
    return result;
}

int __cdecl EnvClose(void) {
    // Usually this thread's own EnvOpen; else any other thread's.
    if (TakeOne(ThisThreadsCount()))
        return ENV_OK;
    for (OpenCount& c : g_opens)
        if (TakeOne(c))
            return ENV_OK;
    return ENV_FAILED;
}

int __cdecl EnvWrite(const char* key, const void* data, unsigned int length) {
    if (length > ENV_MAX_VALUE || (length && !data))
        return ENV_FAILED;
    return ChangeKey(key, data, length, false);
}

int __cdecl EnvRead(const char* key, void* buffer, unsigned int* length) {
    uint32_t key_len = 0;
    if (!IsOpen() || !KeyLength(key, &key_len) || !length || (!buffer && *length))
        return ENV_FAILED;
    const uint32_t hash = KeyHash(key, key_len);
    const int i = g.main.view.Find(key, key_len, hash);
    if (i < 0)
        return ENV_NOT_FOUND;
    uint32_t flags = 0;
    const int r = Deliver(g.main, i, buffer, length, &flags);
    if (r != ENV_OK || !(flags & kOpenKey))
        return r;
    // An opened key: its value is in the store of opened keys.
    if (!MapSide(false))
        return ENV_NOT_FOUND;
    const int j = g.side.view.Find(key, key_len, hash);
    return j < 0 ? ENV_NOT_FOUND : Deliver(g.side, j, buffer, length, nullptr);
}

int __cdecl EnvDelete(const char* key) { return ChangeKey(key, nullptr, 0, true); }

int __cdecl EnvInspect(EnvInspection* report) {
    if (!report || report->size != sizeof(EnvInspection))
        return ENV_FAILED;
    memset(report, 0, sizeof *report);
    report->size = sizeof *report;
    report->state = ENV_FAILED;
    Inspect(report);
    return ENV_OK;
}

int __cdecl EnvKeys(unsigned int* cursor, char* key, unsigned int capacity) {
    if (!IsOpen() || !cursor || !key)
        return ENV_FAILED;
    char found[kKeyField];
    for (uint32_t i = *cursor; i < ENV_MAX_KEYS; ++i) {
        if (!g.main.view.KeyAt(i, found))
            continue;
        const size_t need = strlen(found) + 1;
        if (need > capacity)
            return ENV_TOO_LONG;
        memcpy(key, found, need);
        *cursor = i + 1;
        return ENV_OK;
    }
    *cursor = ENV_MAX_KEYS;
    return ENV_NOT_FOUND;
}

int __cdecl EnvSetKeyOpen(const char* key, int open) {
    uint32_t key_len = 0;
    if (!IsOpen() || !KeyLength(key, &key_len) || !g.main.writable)
        return ENV_FAILED;
    const uint32_t hash = KeyHash(key, key_len);
    WriterLock lock(&g.main.writers, g.main.lock_file.get());
    int i = -1;
    bool found = false;
    const int taken = LockAndFind(g.main, &lock, key, key_len, hash, &i, &found);
    if (taken != ENV_OK)
        return taken;
    if ((open != 0) == (found && IsOpenKey(key, key_len, hash)))
        return ENV_OK;
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0;
    if (open) {
        if (i < 0)
            return ENV_FAILED;  // every entry is taken
        if (!MapSide(true) || !g.side.writable)
            return ENV_FAILED;
        // The value moves first: a crash leaves the key closed, with its value.
        const bool has = found && g.main.view.Read(i, value, &n) == ReadResult::kOk;
        {
            WriterLock side_lock(&g.side.writers, g.side.lock_file.get());
            int j = -1;
            bool side_found = false;
            const int side_taken = LockAndFind(g.side, &side_lock, key, key_len, hash, &j, &side_found);
            if (side_taken != ENV_OK)
                return side_taken;
            j = RoomForOpenKey(j, key, key_len, hash, &side_found);
            if (j < 0)
                return ENV_FAILED;
            const int r = has          ? WriteLocked(g.side, j, side_found, key, key_len, hash, value, n, 0)
                          : side_found ? RemoveLocked(g.side, j)
                                       : ENV_OK;
            if (r != ENV_OK)
                return r;
        }
        return WriteLocked(g.main, i, found, key, key_len, hash, nullptr, 0, kOpenKey);
    }
    // Closing: the value written meanwhile comes back to the main store, and
    // only then leaves the store of opened keys.
    bool has = false;
    if (MapSide(false)) {
        const int j = g.side.view.Find(key, key_len, hash);
        has = j >= 0 && g.side.view.Read(j, value, &n) == ReadResult::kOk;
    }
    const int r = has ? WriteLocked(g.main, i, true, key, key_len, hash, value, n, 0) : RemoveLocked(g.main, i);
    if (r != ENV_OK)
        return r;
    if (g.side_ready && g.side.writable) {
        WriterLock side_lock(&g.side.writers, g.side.lock_file.get());
        bool side_found = false;
        if (TakeLock(g.side, &side_lock) == ENV_OK) {
            const int j = FindRepaired(g.side, key, key_len, hash, &side_found);
            if (j >= 0 && side_found)
                RemoveLocked(g.side, j);
        }
    }
    return ENV_OK;
}

int __cdecl EnvIsKeyOpen(const char* key) {
    uint32_t key_len = 0;
    if (!IsOpen() || !KeyLength(key, &key_len))
        return ENV_FAILED;
    return IsOpenKey(key, key_len, KeyHash(key, key_len)) ? 1 : 0;
}

}  // extern "C"
