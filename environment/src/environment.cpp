// environment.dll: the operations over a file-backed store that each process
// maps once. The layout and the checks live in store_format.cpp, the security
// in store_security.cpp; this file finds the store, opens, locks, flushes,
// and keeps damaged files aside.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "environment.h"
#include "store_format.h"
#include "store_security.h"
#include "win32_scope.h"

using namespace envstore;

namespace {

constexpr int kKeptCopies = 3;  // newest store.corrupt-<n> files kept

#ifdef ENV_TEST_HOOKS
// Test builds: TAVIX_ENVIRONMENT_TEST_STOP names a point of EnvWrite where the
// writer leaves a marker file "hook-reached" in the store's folder and then
// dies with exit code 77, as a killed process would ("hang": it stops for
// good after writing the spare slot, holding the lock).
enum class Hook { kNone, kSlotWritten, kSlotFlushed, kPublished, kHang };
#endif

struct Process {
  SRWLOCK open_lock = SRWLOCK_INIT;
  bool ready = false;     // the members below are set, for good
  bool writable = false;  // this process may write (else the view is read-only)
  SRWLOCK writers = SRWLOCK_INIT;
  Handle file;
  Handle lock_file;
  Handle mapping;
  MappedView memory;
  View view;
  char dir[MAX_PATH] = {};
  char path[MAX_PATH] = {};
#ifdef ENV_TEST_HOOKS
  Hook hook = Hook::kNone;
#endif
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
  if (__atomic_load_n(&ThisThreadsCount().n, __ATOMIC_ACQUIRE) > 0) return true;
  for (const OpenCount& c : g_opens)
    if (__atomic_load_n(&c.n, __ATOMIC_ACQUIRE) > 0) return true;
  return false;
}

bool TakeOne(OpenCount& c) {
  LONG n = __atomic_load_n(&c.n, __ATOMIC_ACQUIRE);
  while (n > 0)
    if (__atomic_compare_exchange_n(&c.n, &n, n - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return true;
  return false;
}

#ifdef ENV_TEST_HOOKS
void ReadHook() {
  char v[32] = {};
  GetEnvironmentVariableA("TAVIX_ENVIRONMENT_TEST_STOP", v, sizeof v);
  g.hook = !strcmp(v, "slot-written")   ? Hook::kSlotWritten
           : !strcmp(v, "slot-flushed") ? Hook::kSlotFlushed
           : !strcmp(v, "published")    ? Hook::kPublished
           : !strcmp(v, "hang")         ? Hook::kHang
                                        : Hook::kNone;
}

void HookAt(Hook point) {
  if (g.hook == Hook::kNone || (g.hook != point && !(g.hook == Hook::kHang && point == Hook::kSlotWritten)))
    return;
  char marker[MAX_PATH];
  snprintf(marker, sizeof marker, "%s\\hook-reached", g.dir);
  Handle marker_file(CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  marker_file.Reset();
  if (g.hook == Hook::kHang) Sleep(INFINITE);
  TerminateProcess(GetCurrentProcess(), 77);
}
#else
#define HookAt(point) ((void)0)
#endif

bool KeyLength(const char* key, uint32_t* len) {
  if (!key) return false;
  *len = static_cast<uint32_t>(strnlen(key, kKeyField));
  return *len >= 1 && *len <= ENV_MAX_KEY;
}

// ---- location --------------------------------------------------------------

bool IsDirectory(const char* path) {
  const DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The security of one of the store's objects, for creating it.
class StoreSecurity {
 public:
  explicit StoreSecurity(Guarded what) {
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(SecuritySddl(what), SDDL_REVISION_1, sd_.out(),
                                                             nullptr))
      sa_.lpSecurityDescriptor = sd_.get();
  }
  bool valid() const { return sa_.lpSecurityDescriptor != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return valid() ? &sa_ : nullptr; }
  PSECURITY_DESCRIPTOR descriptor() const { return sd_.get(); }

 private:
  LocalMemory sd_;
  SECURITY_ATTRIBUTES sa_ = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Creates every missing folder of a full path ("C:\a\b" or "\\server\share\a").
bool CreateFolders(char* path) {
  StoreSecurity security(Guarded::kFolder);
  if (!security.valid()) return false;
  char* p = path;
  if (p[0] == '\\' && p[1] == '\\') {  // skip \\server\share
    p = strchr(p + 2, '\\');
    if (p) p = strchr(p + 1, '\\');
  } else {
    p = strchr(p, '\\');  // skip the drive's root
  }
  while (p) {
    p = strchr(p + 1, '\\');
    if (p) *p = 0;
    if (!IsDirectory(path) && !CreateDirectoryA(path, security.attributes()) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      if (p) *p = '\\';
      return false;
    }
    if (p) *p = '\\';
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
  if (n >= sizeof named) return false;
  if (n == 0) {
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, named))) return false;
    if (strlen(named) + sizeof "\\Tavix\\environment" > sizeof named) return false;
    strcat(named, "\\Tavix\\environment");
  }
  if (!IsAbsolute(named)) return false;
  const DWORD full = GetFullPathNameA(named, MAX_PATH, dir, nullptr);
  if (full == 0 || full > ENV_MAX_DIR) return false;
  size_t len = strlen(dir);
  while (len > 3 && dir[len - 1] == '\\') dir[--len] = 0;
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
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    Handle owned(token);
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer_, sizeof buffer_, &size)) return;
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
  LocalMemory sd;
  if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, sd.out()) != ERROR_SUCCESS)
    return false;
  return IsTrustworthy(sd.get(), what, self);
}

// Puts the store's own security on path when what is there lets others in;
// false when it cannot be made trustworthy.
bool SecureObject(const char* path, Guarded what, PSID self) {
  if (HasTrustworthySecurity(path, what, self)) return true;
  StoreSecurity security(what);
  if (!security.valid()) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorOwner(security.descriptor(), &owner, &defaulted);
  GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted);
  const SECURITY_INFORMATION dacl_only = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  // Taking ownership may need a privilege we do not have; the DACL alone
  // may still be enough when the owner is one of us.
  if (SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, dacl_only | OWNER_SECURITY_INFORMATION, owner,
                            nullptr, dacl, nullptr) != ERROR_SUCCESS)
    SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, dacl_only, nullptr, nullptr, dacl, nullptr);
  return HasTrustworthySecurity(path, what, self);
}

// ---- the file --------------------------------------------------------------

HANDLE OpenStoreFile(bool write) {
  // No FILE_SHARE_DELETE: nobody renames or deletes the store under us.
  return CreateFileA(g.path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Only writers can open the lock file: readers cannot hold its lock.
HANDLE OpenLockFile() {
  char lock_path[MAX_PATH];
  PathInDir(lock_path, "store.lock");
  StoreSecurity security(Guarded::kLock);
  if (!security.valid()) return INVALID_HANDLE_VALUE;
  return CreateFileA(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     security.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  if (!ReadFile(file, page, sizeof page, &got, &at)) return false;
  return View(page).CheckHeader() == HeaderCheck::kForeign;
}

bool SizeIsRight(HANDLE file) {
  LARGE_INTEGER size;
  return GetFileSizeEx(file, &size) && size.QuadPart == kFileSize;
}

// A new store is made complete under another name and then renamed into
// place, so store.dat is never seen half made.
bool CreateStoreFile() {
  char fresh[MAX_PATH];
  snprintf(fresh, sizeof fresh, "%s.new", g.path);
  StoreSecurity security(Guarded::kStore);
  if (!security.valid()) return false;
  bool ok;
  {
    Handle f(CreateFileA(fresh, GENERIC_WRITE, 0, security.attributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!f.valid()) return false;
    uint8_t page[kHeaderSize];
    InitHeaderPage(page);
    DWORD written = 0;
    ok = SetSize(f.get(), kFileSize) && SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN) == 0 &&
         WriteFile(f.get(), page, kHeaderSize, &written, nullptr) && written == kHeaderSize &&
         FlushFileBuffers(f.get());
  }
  if (ok) ok = MoveFileExA(fresh, g.path, MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileA(fresh);
  return ok;
}

// n of "store.corrupt-<n>", or 0 for any other name.
unsigned long CopyNumber(const char* name) {
  static const char kPrefix[] = "store.corrupt-";
  if (strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* digits = name + sizeof kPrefix - 1;
  char* end = nullptr;
  const unsigned long n = strtoul(digits, &end, 10);
  return end != digits && *end == 0 && n < 0x7fffffff ? n : 0;
}

// Deletes all but the newest kKeptCopies - 1 copies; returns the newest n.
unsigned long PruneCopies() {
  char pattern[MAX_PATH];
  PathInDir(pattern, "store.corrupt-*");
  unsigned long newest = 0;
  WIN32_FIND_DATAA fd;
  for (int pass = 0; pass < 2; ++pass) {
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return newest;
    do {
      const unsigned long n = CopyNumber(fd.cFileName);
      if (pass == 0 && n > newest) newest = n;
      if (pass == 1 && n && n + (kKeptCopies - 1) <= newest) {
        char old[MAX_PATH];
        PathInDir(old, fd.cFileName);
        DeleteFileA(old);
      }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  return newest;
}

// Copies the store, as it stands, to store.corrupt-<n> before a repair
// changes it, at most once per repair. A copy that cannot be made does not
// stop the repair.
void KeepAside(HANDLE file, bool* tried) {
  if (*tried) return;
  *tried = true;
  char name[MAX_PATH];
  Handle copy;
  const unsigned long newest = PruneCopies();
  for (unsigned long n = newest + 1; n < newest + 4 && !copy.valid(); ++n) {
    char leaf[40];
    snprintf(leaf, sizeof leaf, "store.corrupt-%lu", n);
    PathInDir(name, leaf);
    copy.Reset(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!copy.valid()) return;
  static uint8_t buffer[64 * 1024];  // only ever used under the writers' lock
  bool ok = true;
  for (uint64_t at = 0; ok;) {
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0, put = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, &o)) {
      ok = GetLastError() == ERROR_HANDLE_EOF;
      break;
    }
    if (got == 0) break;
    ok = WriteFile(copy.get(), buffer, got, &put, nullptr) && put == got;
    at += got;
  }
  ok = ok && FlushFileBuffers(copy.get());
  copy.Reset();
  if (!ok) DeleteFileA(name);  // a partial copy would only mislead
}

bool FlushRange(const void* p, size_t n) { return FlushViewOfFile(p, n) != 0; }

bool FlushAll(HANDLE file, const View& v) {
  return FlushRange(v.base(), kFileSize) && FlushFileBuffers(file);
}

bool StoreIsClean(const View& v) {
  if (v.CheckHeader() != HeaderCheck::kOk) return false;
  for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
    if (IsDamage(v.Check(i))) return false;
  return true;
}

// Under the writers' lock: checks the whole store and repairs what fails,
// after keeping a copy aside. `damaged` says a damage was already found (a
// wrong size). ENV_FAILED when the store must not be used.
int RepairLocked(HANDLE file, const View& v, bool damaged, bool* tried) {
  const HeaderCheck header = v.CheckHeader();
  if (header == HeaderCheck::kForeign) return ENV_FAILED;
  bool changed = false;
  if (header == HeaderCheck::kUpgrade) {
    v.ClearUnfinishedInserts();
    v.WriteHeader();
    changed = true;
  } else if (header == HeaderCheck::kDamaged) {
    KeepAside(file, tried);
    v.WriteHeader();
    changed = damaged = true;
  }
  for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
    // An orphan's gap is mended first; its value is then checked again.
    for (int pass = 0; pass < 3; ++pass) {
      const EntryCheck c = v.Check(i);
      if (!IsDamage(c)) break;
      KeepAside(file, tried);
      v.Fix(i, c);
      changed = damaged = true;
    }
  }
  if (changed && !FlushAll(file, v)) return ENV_FAILED;
  return damaged ? ENV_REPAIRED : ENV_OK;
}

// First EnvOpen of the process: find, create or check the store and map it.
// A process that may not write the store (or whose store's security cannot
// be trusted) maps it read-only.
int OpenStore() {
  if (!ResolveLocation(g.dir, g.path) || !CreateFolders(g.dir)) return ENV_FAILED;
  const SelfIfAdministrator self;
  Handle lock_file(OpenLockFile());
  bool writable = lock_file.valid();
  WriterLock lock(&g.writers, lock_file.get());
  auto locked = [&lock] { return lock.Acquire(ENV_LOCK_TIMEOUT_MS) == WAIT_OBJECT_0; };

  if (writable) {
    char lock_path[MAX_PATH];
    PathInDir(lock_path, "store.lock");
    if (!HasTrustworthySecurity(g.dir, Guarded::kFolder, self.get()) ||
        !HasTrustworthySecurity(lock_path, Guarded::kLock, self.get()) ||
        (GetFileAttributesA(g.path) != INVALID_FILE_ATTRIBUTES &&
         !HasTrustworthySecurity(g.path, Guarded::kStore, self.get()))) {
      // Security found weaker than ours (a folder made by someone else, or
      // by an older version of the store) is repaired, or nothing is written.
      writable = locked() && SecureObject(g.dir, Guarded::kFolder, self.get()) &&
                 SecureObject(lock_path, Guarded::kLock, self.get()) &&
                 (GetFileAttributesA(g.path) == INVALID_FILE_ATTRIBUTES ||
                  SecureObject(g.path, Guarded::kStore, self.get()));
    }
  }

  Handle file(OpenStoreFile(writable));
  if (!file.valid() && writable && GetLastError() == ERROR_ACCESS_DENIED) {
    writable = false;
    file.Reset(OpenStoreFile(false));
  }
  if (!file.valid() && GetLastError() == ERROR_FILE_NOT_FOUND && writable) {
    if (!locked()) return ENV_FAILED;
    file.Reset(OpenStoreFile(true));
    if (!file.valid() && GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (!CreateStoreFile()) return ENV_FAILED;
      file.Reset(OpenStoreFile(true));
    }
  }
  if (!file.valid()) return ENV_FAILED;
  if (IsForeign(file.get())) return ENV_FAILED;

  // Mapping extends a short file, so the size is checked (and the file kept
  // aside) first.
  bool damaged = false, tried = false;
  if (!SizeIsRight(file.get())) {
    if (!writable || !locked()) return ENV_FAILED;
    if (!SizeIsRight(file.get())) {
      KeepAside(file.get(), &tried);
      if (!SetSize(file.get(), kFileSize)) return ENV_FAILED;
      damaged = true;
    }
  }

  Handle mapping(CreateFileMappingA(file.get(), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, kFileSize,
                                    nullptr));
  if (!mapping.valid()) return ENV_FAILED;
  MappedView memory;
  memory.Reset(MapViewOfFile(mapping.get(), writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, kFileSize));
  if (!memory.get()) return ENV_FAILED;
  const View view(memory.get());
  if (view.CheckHeader() == HeaderCheck::kForeign) return ENV_FAILED;

  int result = ENV_OK;
  if (writable && (damaged || !StoreIsClean(view))) {
    if (!locked()) return ENV_FAILED;
    result = RepairLocked(file.get(), view, damaged, &tried);
    if (result == ENV_FAILED) return ENV_FAILED;
  }

#ifdef ENV_TEST_HOOKS
  ReadHook();
#endif
  g.writable = writable;
  g.file = static_cast<Handle&&>(file);
  g.lock_file = static_cast<Handle&&>(lock_file);
  g.mapping = static_cast<Handle&&>(mapping);
  g.memory = static_cast<MappedView&&>(memory);
  g.view = view;
  return result;
}

// A reader that met a damaged value has the store repaired now if it may
// write and the lock is free; otherwise the next writer of that key or the
// next process does it.
void RepairIfLockFree() {
  if (!g.writable) return;
  WriterLock lock(&g.writers, g.lock_file.get());
  bool tried = false;
  if (lock.Acquire(0) == WAIT_OBJECT_0) RepairLocked(g.file.get(), g.view, false, &tried);
}

// The writer's start: the store open and writable, the lock taken, and a
// damaged entry i (found for key) kept aside and repaired. ENV_OK or the
// operation's result.
int BeginWrite(WriterLock* lock) {
  if (!IsOpen() || !g.writable) return ENV_FAILED;
  const DWORD w = lock->Acquire(ENV_LOCK_TIMEOUT_MS);
  if (w == WAIT_TIMEOUT) return ENV_BUSY;
  return w == WAIT_OBJECT_0 ? ENV_OK : ENV_FAILED;
}

// The entry for key, repaired first if it is damaged: the old value stays
// in the file until the next write, so a damaged file goes aside before
// anything replaces it. A repair may drop the entry, so the key is looked
// up again.
int FindRepaired(const char* key, uint32_t key_len, uint32_t hash, bool* found) {
  int i = g.view.FindForWrite(key, key_len, hash, found);
  if (i >= 0 && *found && IsDamage(g.view.Check(i))) {
    bool tried = false;
    if (RepairLocked(g.file.get(), g.view, false, &tried) == ENV_FAILED) return -2;
    i = g.view.FindForWrite(key, key_len, hash, found);
  }
  return i;
}

// Fills *report from the store's files without changing anything.
void Inspect(EnvInspection* report) {
  char dir[MAX_PATH], path[MAX_PATH];
  if (!ResolveLocation(dir, path)) return;
  snprintf(report->folder, sizeof report->folder, "%s", dir);
  if (!IsDirectory(dir)) {
    report->state = ENV_NOT_FOUND;
    return;
  }
  Handle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    report->state = GetLastError() == ERROR_FILE_NOT_FOUND ? ENV_NOT_FOUND : ENV_FAILED;
    return;
  }
  Handle probe(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  report->writable = probe.valid() ? 1 : 0;
  probe.Reset();
  char lock_path[MAX_PATH];
  snprintf(lock_path, sizeof lock_path, "%s%sstore.lock", dir, dir[strlen(dir) - 1] == '\\' ? "" : "\\");
  Handle lock_file(CreateFileA(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (lock_file.valid()) {
    OVERLAPPED at = {};
    if (LockFileEx(lock_file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      UnlockFileEx(lock_file.get(), 0, 1, 0, &at);
    else
      report->lock_held = 1;
  }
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
  Handle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, kFileSize, nullptr));
  MappedView memory;
  if (mapping.valid()) memory.Reset(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kFileSize));
  if (!memory.get()) {
    report->state = ENV_FAILED;
    return;
  }
  const View view(memory.get());
  bool damaged = header == HeaderCheck::kDamaged;
  for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
    const EntryCheck c = view.Check(i);
    // An older store's unfinished insert is cleared, not repaired.
    if (IsDamage(c) && !(c == EntryCheck::kBadState && header == HeaderCheck::kUpgrade)) damaged = true;
    if (view.IsLive(i)) ++report->keys_used;
  }
  report->state = damaged ? ENV_CORRUPT : ENV_OK;
}

}  // namespace

extern "C" {

int __cdecl EnvOpen(void) {
  int result = ENV_OK;
  if (!__atomic_load_n(&g.ready, __ATOMIC_ACQUIRE)) {
    ExclusiveLock guard(&g.open_lock);
    if (!g.ready) {
      result = OpenStore();
      if (result == ENV_FAILED) return ENV_FAILED;
      __atomic_store_n(&g.ready, true, __ATOMIC_RELEASE);
    }
  }
  __atomic_add_fetch(&ThisThreadsCount().n, 1, __ATOMIC_ACQ_REL);
  return result;
}

int __cdecl EnvClose(void) {
  // Usually this thread's own EnvOpen; else any other thread's.
  if (TakeOne(ThisThreadsCount())) return ENV_OK;
  for (OpenCount& c : g_opens)
    if (TakeOne(c)) return ENV_OK;
  return ENV_FAILED;
}

int __cdecl EnvWrite(const char* key, const void* data, unsigned int length) {
  uint32_t key_len = 0;
  if (!KeyLength(key, &key_len) || length > ENV_MAX_VALUE || (length && !data)) return ENV_FAILED;
  const uint32_t hash = KeyHash(key, key_len);
  WriterLock lock(&g.writers, g.lock_file.get());
  const int begun = BeginWrite(&lock);
  if (begun != ENV_OK) return begun;

  bool found = false;
  const int i = FindRepaired(key, key_len, hash, &found);
  if (i < 0) return ENV_FAILED;  // every entry is taken, or the repair failed

  const uint32_t state = g.view.Prepare(i, found, key, key_len, hash, data, length);
  HookAt(Hook::kSlotWritten);
  // The new copy reaches the disk before the state that makes it current,
  // and the state before the call returns.
  Entry* e = g.view.entry(i);
  const Slot* s = g.view.slot(i, StateSlot(state));
  if (!FlushRange(s, offsetof(Slot, data) + length) || (!found && !FlushRange(e, sizeof *e)) ||
      !FlushFileBuffers(g.file.get()))
    return ENV_IO_ERROR;
  HookAt(Hook::kSlotFlushed);
  g.view.Publish(i, found, key_len, state);
  HookAt(Hook::kPublished);
  if (!FlushRange(e, sizeof *e) || !FlushFileBuffers(g.file.get())) return ENV_IO_ERROR;
  return ENV_OK;
}

int __cdecl EnvRead(const char* key, void* buffer, unsigned int* length) {
  uint32_t key_len = 0;
  if (!IsOpen() || !KeyLength(key, &key_len) || !length || (!buffer && *length)) return ENV_FAILED;
  const int i = g.view.Find(key, key_len, KeyHash(key, key_len));
  if (i < 0) return ENV_NOT_FOUND;
  // Checked in a copy of our own: the caller's buffer only ever gets a
  // whole, verified value.
  uint8_t value[ENV_MAX_VALUE];
  uint32_t n = 0;
  switch (g.view.Read(i, value, &n)) {
    case ReadResult::kOk: break;
    case ReadResult::kFree: return ENV_NOT_FOUND;
    case ReadResult::kBusy: return ENV_BUSY;
    case ReadResult::kLost: return ENV_CORRUPT;
    case ReadResult::kCorrupt: RepairIfLockFree(); return ENV_CORRUPT;
  }
  if (n > *length) {
    *length = n;
    return ENV_TOO_LONG;
  }
  if (n) memcpy(buffer, value, n);
  *length = n;
  return ENV_OK;
}

int __cdecl EnvDelete(const char* key) {
  uint32_t key_len = 0;
  if (!KeyLength(key, &key_len)) return ENV_FAILED;
  const uint32_t hash = KeyHash(key, key_len);
  WriterLock lock(&g.writers, g.lock_file.get());
  const int begun = BeginWrite(&lock);
  if (begun != ENV_OK) return begun;
  bool found = false;
  const int i = FindRepaired(key, key_len, hash, &found);
  if (i == -2) return ENV_FAILED;
  if (i < 0 || !found) return ENV_NOT_FOUND;
  // One aligned store: a crash leaves the key there or gone, nothing else.
  g.view.Remove(i);
  Entry* e = g.view.entry(i);
  if (!FlushRange(&e->key_len, sizeof e->key_len) || !FlushFileBuffers(g.file.get())) return ENV_IO_ERROR;
  return ENV_OK;
}

int __cdecl EnvInspect(EnvInspection* report) {
  if (!report || report->size != sizeof(EnvInspection)) return ENV_FAILED;
  memset(report, 0, sizeof *report);
  report->size = sizeof *report;
  report->state = ENV_FAILED;
  Inspect(report);
  return ENV_OK;
}

int __cdecl EnvKeys(unsigned int* cursor, char* key, unsigned int capacity) {
  if (!IsOpen() || !cursor || !key) return ENV_FAILED;
  char found[kKeyField];
  for (uint32_t i = *cursor; i < ENV_MAX_KEYS; ++i) {
    if (!g.view.KeyAt(i, found)) continue;
    const size_t need = strlen(found) + 1;
    if (need > capacity) return ENV_TOO_LONG;
    memcpy(key, found, need);
    *cursor = i + 1;
    return ENV_OK;
  }
  *cursor = ENV_MAX_KEYS;
  return ENV_NOT_FOUND;
}

}  // extern "C"
