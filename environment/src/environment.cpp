// environment.dll's exported operations (see include/environment.h) over a
// file-backed store that each process maps once. The rooms beside this one:
//   store_location  where the store is
//   store_security  its folder's and files' security
//   store_trust     whose the store's place is
//   store_file      one mapped store file: open, map, write, remove
//   readers_copy    readers.dat, the store as other accounts read it
//   store_repair    checking and mending a mapped file
//   damage_record   what repairs found, kept until acknowledged
//   kept_copies     damaged files kept aside
//   opened_keys     keys opened to every account (open.dat)
//   open_count      the process's count of EnvOpen calls
//   inspection      EnvInspect's look that changes nothing
//   store_format    the file's layout

#include <windows.h>
#include <stddef.h>
#include <string.h>

#include "environment.h"
#include "inspection.h"
#include "open_count.h"
#include "opened_keys.h"
#include "readers_copy.h"
#include "store_file.h"
#include "store_location.h"
#include "store_security.h"
#include "store_trust.h"

using namespace tavix::environment;
using tavix::Guarded;
using tavix::UniqueHandle;

namespace {

// The main store, store.dat, as this process found it at its first EnvOpen
// that succeeded.
struct MainStore {
    SRWLOCK open_lock = SRWLOCK_INIT;
    bool ready = false;  // location and file are set, for good
    StoreLocation location;
    StoreFile file{location.folder, "store.corrupt-"};
    ReadersCopy readers;
};

MainStore g;

// First EnvOpen of the process: find, create or check the store and map it.
// A process that may not write the store (or whose store's security cannot
// be trusted) maps it read-only.
int OpenStore() {
    g.location = FindStoreLocation();
    const char* dir = g.location.folder;
    const char* path = g.location.file;
    if (g.location.problem != LocationProblem::kNone)
        return ENV_FAILED;
    const SelfIfAdministrator self;
    // Someone else's folder or file in the store's place is set aside by a
    // writer, and read by no one.
    if (const unsigned found = FindUntrusted(g.location, self.get()))
        if (!self.get() || !PutAsideUntrusted(g.location, found))
            return ENV_FAILED;
    if (!CreateFolders(g.location.folder) || FindUntrusted(g.location, self.get()))
        return ENV_FAILED;
    UniqueHandle lock_file(OpenLockFile(dir, "store.lock", Guarded::kLock, true));
    bool writable = static_cast<bool>(lock_file);
    if (writable) {
        char lock_path[MAX_PATH];
        PathInFolder(lock_path, dir, "store.lock");
        const bool exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
        if (!HasTrustworthySecurity(dir, Guarded::kFolder, self.get()) ||
            !HasTrustworthySecurity(lock_path, Guarded::kLock, self.get()) ||
            (exists && !HasTrustworthySecurity(path, Guarded::kStore, self.get()))) {
            // Security found weaker than ours (a folder made by someone else, or
            // by an older version of the store) is repaired, or nothing is written.
            WriterLock lock(&g.file.writers, lock_file.get());
            writable = lock.Acquire(ENV_LOCK_TIMEOUT_MS) == WAIT_OBJECT_0 &&
                       SecureObject(dir, Guarded::kFolder, self.get()) &&
                       SecureObject(lock_path, Guarded::kLock, self.get()) &&
                       (!exists || SecureObject(path, Guarded::kStore, self.get()));
        }
    }
    const char* read_path = path;
    char copy[MAX_PATH];
    if (!writable) {
        // An account that may not open store.dat at all reads the copy the
        // writers keep for it.
        const UniqueHandle tried(OpenStoreToRead(g.location, copy, &read_path));
    }
    const int result = MapStoreFile(&g.file, read_path, Guarded::kStore, &lock_file, writable, read_path == path);
    if (result == ENV_FAILED || !g.file.may_write)
        return result;
    g.file.readers = &g.readers;
    if (g.file.writable) {
        // Whatever the copy missed while no writer could keep it (its
        // making, a hold, a writer's death) is made up now.
        WriterLock lock(&g.file.writers, g.file.lock_file.get());
        if (lock.Acquire(ENV_LOCK_TIMEOUT_MS) == WAIT_OBJECT_0)
            KeepReadersCopy(g.file, kAllEntries);
        // Only with the copy in place is a store.dat an older version opened
        // to every account closed to them: they read the copy from then on.
        if (g.readers.memory)
            CloseToOthers(path, self.get());
    }
    return result;
}

// ChangeMainKey's answer when the key turned out to be opened: no result of
// the API, so the caller goes on to the store of opened keys.
constexpr int kGoOpen = 1000;

// A write or removal in the main store, under its lock.
int ChangeMainKey(const Key& key, const void* data, uint32_t length, bool remove) {
    const LockedEntry at(g.file, key);
    if (at.result != ENV_OK)
        return at.result;
    if (at.found && g.file.view.HasFlag(at.index, kOpenKey))
        return kGoOpen;
    if (remove)
        return at.index >= 0 && at.found ? RemoveLocked(g.file, at.index) : ENV_NOT_FOUND;
    if (at.index < 0)
        return ENV_FAILED;  // every entry is taken
    return WriteLocked(g.file, at.index, at.found, key, data, length);
}

int ChangeKey(const char* text, const void* data, uint32_t length, bool remove) {
    Key key;
    if (!IsOpen() || !MakeKey(text, &key))
        return ENV_FAILED;
    // An administrator may open or close the key meanwhile: each store's
    // writer checks the mark again under its lock and sends the write on.
    for (;;) {
        if (!IsOpenKey(g.file, key)) {
            if (!RegainWrite(&g.file)) {
                SetLastError(ERROR_ACCESS_DENIED);  // the caller's only clue why
                return ENV_FAILED;
            }
            const int r = ChangeMainKey(key, data, length, remove);
            if (r != kGoOpen)
                return r;
        }
        const int r = ChangeOpenKey(g.file, key, data, length, remove);
        if (r != kKeyClosed)
            return r;
    }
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
    CountOpen();
    return result;
}

int __cdecl EnvClose(void) { return CountClose() ? ENV_OK : ENV_FAILED; }

int __cdecl EnvWrite(const char* key, const void* data, unsigned int length) {
    if (length > ENV_MAX_VALUE || (length && !data))
        return ENV_FAILED;
    return ChangeKey(key, data, length, false);
}

int __cdecl EnvRead(const char* text, void* buffer, unsigned int* length) {
    Key key;
    if (!IsOpen() || !MakeKey(text, &key) || !length || (!buffer && *length))
        return ENV_FAILED;
    uint32_t flags = 0;
    const int r = Deliver(g.file, key, buffer, length, &flags);
    if (r != ENV_OK || !(flags & kOpenKey))
        return r;
    return ReadOpenKey(g.file, key, buffer, length);
}

int __cdecl EnvDelete(const char* key) { return ChangeKey(key, nullptr, 0, true); }

int __cdecl EnvInspect(EnvInspection* report) {
    // Callers built before the damage fields pass the smaller size.
    const unsigned int size = report ? report->size : 0;
    if (size != sizeof(EnvInspection) && size != offsetof(EnvInspection, damage))
        return ENV_FAILED;
    memset(report, 0, size);
    report->size = size;
    report->state = ENV_FAILED;
    Inspect(report);
    if (size != sizeof(EnvInspection))
        return ENV_OK;
    report->open_state = ENV_NOT_FOUND;
    const StoreLocation where = FindStoreLocation();
    if (where.problem == LocationProblem::kNone) {
        const SelfIfAdministrator self;
        report->untrusted = FindUntrusted(where, self.get());
        if (!report->untrusted)
            report->open_state = InspectOpenStore(where.folder);
    }
    return ENV_OK;
}

int __cdecl EnvKeys(unsigned int* cursor, char* key, unsigned int capacity) {
    if (!IsOpen() || !cursor || !key)
        return ENV_FAILED;
    char found[kKeyField];
    for (uint32_t i = *cursor; i < ENV_MAX_KEYS; ++i) {
        if (!g.file.view.KeyAt(i, found))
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

int __cdecl EnvSetKeyOpen(const char* text, int open) {
    Key key;
    if (!IsOpen() || !MakeKey(text, &key) || !RegainWrite(&g.file))
        return ENV_FAILED;
    return SetKeyOpen(g.file, key, open != 0);
}

int __cdecl EnvIsKeyOpen(const char* text) {
    Key key;
    if (!IsOpen() || !MakeKey(text, &key))
        return ENV_FAILED;
    return IsOpenKey(g.file, key) ? 1 : 0;
}

}  // extern "C"
