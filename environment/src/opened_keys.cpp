#include "opened_keys.h"

#include <string.h>

#include "store_location.h"
#include "store_repair.h"
#include "store_security.h"

namespace tavix::environment {
namespace {

SRWLOCK g_side_lock = SRWLOCK_INIT;
bool g_side_ready = false;  // g_side is set, for good
StoreFile g_side{nullptr, "open.corrupt-", true};

// open.dat, mapped on first need; `create` (for an administrator opening a
// key) makes it when missing. False when there is none to use.
bool MapSide(const StoreFile& main, bool create) {
    if (__atomic_load_n(&g_side_ready, __ATOMIC_ACQUIRE))
        return true;
    SrwExclusive guard(&g_side_lock);
    if (g_side_ready)
        return true;
    create = create && main.writable;
    g_side.folder = main.folder;
    char path[MAX_PATH];
    PathInFolder(path, main.folder, "open.dat");
    UniqueHandle lock_file(OpenLockFile(main.folder, "open.lock", Guarded::kOpenStore, create));
    if (!lock_file && !create && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    const int r = MapStoreFile(&g_side, path, Guarded::kOpenStore, &lock_file, static_cast<bool>(lock_file), create);
    if (r == ENV_FAILED)
        return false;
    if (create) {
        char lock_path[MAX_PATH];
        PathInFolder(lock_path, main.folder, "open.lock");
        ApplySecurity(path, Guarded::kOpenStore);
        ApplySecurity(lock_path, Guarded::kOpenStore);
    }
    __atomic_store_n(&g_side_ready, true, __ATOMIC_RELEASE);
    return true;
}

// MapSide for one who does not make open.dat: ENV_OK when mapped,
// ENV_NOT_FOUND when there is none, ENV_FAILED when it cannot be mapped now
// (another program holds it, say).
int MapExistingSide(const StoreFile& main) {
    if (MapSide(main, false))
        return ENV_OK;
    char path[MAX_PATH];
    PathInFolder(path, main.folder, "open.dat");
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return ENV_FAILED;
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENV_NOT_FOUND : ENV_FAILED;
}

// Keys in open.dat that are not opened (any more) are dropped, so that no
// one can fill it with keys of their own.
void DropUnopenedLocked(const StoreFile& main) {
    char text[kKeyField];
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        Key key;
        if (g_side.view.KeyAt(i, text) && MakeKey(text, &key) && !IsOpenKey(main, key))
            RemoveLocked(g_side, static_cast<int>(i));
    }
}

// Under open.dat's lock, where a write found no free entry (index -1): the
// keys no longer opened make room, and key's entry is looked up again. Any
// other index stands.
int RoomForOpenKey(const StoreFile& main, int index, const Key& key, bool* found) {
    if (index != -1)
        return index;
    DropUnopenedLocked(main);
    return FindRepaired(g_side, key, found);
}

}  // namespace

bool IsOpenKey(const StoreFile& main, const Key& key) {
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0, flags = 0;
    return main.view.Lookup(key, value, &n, &flags) == ReadResult::kOk && (flags & kOpenKey);
}

int ChangeOpenKey(const StoreFile& main, const Key& key, const void* data, uint32_t length, bool remove) {
    const int mapped = MapExistingSide(main);
    if (mapped != ENV_OK)
        return remove && mapped == ENV_NOT_FOUND ? ENV_NOT_FOUND : ENV_FAILED;
    RegainWrite(&g_side);
    LockedEntry at(g_side, key);
    if (at.result != ENV_OK)
        return at.result;
    // An administrator closing the key takes this lock before moving the
    // value back: a key found closed now goes to the main store.
    if (!IsOpenKey(main, key))
        return kKeyClosed;
    if (remove)
        return at.index >= 0 && at.found ? RemoveLocked(g_side, at.index) : ENV_NOT_FOUND;
    const int i = RoomForOpenKey(main, at.index, key, &at.found);
    if (i < 0)
        return ENV_FAILED;
    return WriteLocked(g_side, i, at.found, key, data, length);
}

int ReadOpenKey(const StoreFile& main, const Key& key, void* buffer, unsigned int* length) {
    const int mapped = MapExistingSide(main);
    if (mapped != ENV_OK)
        return mapped;
    return Deliver(g_side, key, buffer, length, nullptr);
}

int SetKeyOpen(StoreFile& main, const Key& key, bool open) {
    const LockedEntry at(main, key);
    if (at.result != ENV_OK)
        return at.result;
    const int i = at.index;
    const bool found = at.found;
    if (open == (found && main.view.HasFlag(i, kOpenKey)))
        return ENV_OK;
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0;
    if (open) {
        if (i < 0)
            return ENV_FAILED;  // every entry is taken
        if (!MapSide(main, true) || !RegainWrite(&g_side))
            return ENV_FAILED;
        // The value moves first: a crash leaves the key closed, with its value.
        const bool has = found && main.view.Read(i, value, &n) == ReadResult::kOk;
        // The mark follows under open.dat's lock: until then, a writer that
        // makes room in a full open.dat would drop the value as not opened.
        LockedEntry side(g_side, key);
        if (side.result != ENV_OK)
            return side.result;
        const int j = RoomForOpenKey(main, side.index, key, &side.found);
        if (j < 0)
            return ENV_FAILED;
        const int r = has          ? WriteLocked(g_side, j, side.found, key, value, n)
                      : side.found ? RemoveLocked(g_side, j)
                                   : ENV_OK;
        if (r != ENV_OK)
            return r;
        return WriteLocked(main, i, found, key, nullptr, 0, kOpenKey);
    }
    // Closing: under open.dat's lock, so that no write to it goes missing,
    // the value comes back to the main store, and only then leaves open.dat.
    // The value is dropped only when open.dat truly has none: one that
    // cannot be mapped or locked now leaves the key opened.
    const int mapped = MapExistingSide(main);
    if (mapped == ENV_NOT_FOUND)
        return RemoveLocked(main, i);
    if (mapped != ENV_OK || !RegainWrite(&g_side))
        return ENV_FAILED;
    const LockedEntry side(g_side, key);
    if (side.result != ENV_OK)
        return side.result;
    const bool in_side = side.index >= 0 && side.found;
    int r = ENV_OK;
    switch (in_side ? g_side.view.Read(side.index, value, &n) : ReadResult::kFree) {
    case ReadResult::kOk: r = WriteLocked(main, i, true, key, value, n); break;
    case ReadResult::kFree:
    case ReadResult::kLost: r = RemoveLocked(main, i); break;
    case ReadResult::kBusy: return ENV_BUSY;
    case ReadResult::kCorrupt: return ENV_FAILED;
    }
    if (r == ENV_OK && in_side)
        RemoveLocked(g_side, side.index);  // left over, it is dropped as not opened
    return r;
}

int InspectOpenStore(const char* folder) {
    char path[MAX_PATH];
    PathInFolder(path, folder, "open.dat");
    UniqueHandle file(OpenDataFile(path, false));
    if (!file)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? ENV_NOT_FOUND
                                                                                                : ENV_FAILED;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size))
        return ENV_FAILED;
    if (size.QuadPart != kFileSize)
        return ENV_CORRUPT;
    UniqueHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, kFileSize, nullptr));
    UniqueView memory;
    if (mapping)
        memory.reset(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kFileSize));
    if (!memory)
        return ENV_FAILED;
    return StoreIsClean(View(memory.get())) ? ENV_OK : ENV_CORRUPT;
}

}  // namespace tavix::environment
