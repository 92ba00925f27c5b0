#include "store_file.h"

#include <stdio.h>
#include <string.h>

#include "damage_record.h"
#include "kept_copies.h"
#include "no_wait_open.h"
#include "readers_copy.h"
#include "store_location.h"
#include "store_repair.h"
#include "test_hooks.h"

namespace tavix::environment {
namespace {

// Where the crash tests stop a writer (common/test_hooks.h).
constexpr tavix::StopPoints kWriteStops = {"TAVIX_ENVIRONMENT_TEST_STOP", "slot-written"};

// A sound header of another layout: a newer store's file, left as it is
// (unless anyone may write it).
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

// Recorded, and on disk, before the size is set right.
void NoteWrongSize(HANDLE file, DamageNote& note) {
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    note.AddWrongSize(static_cast<uint64_t>(size.QuadPart));
    note.Write();
}

bool FlushRange(const void* p, size_t n) { return FlushViewOfFile(p, n) != 0; }

// A file any account may write that claims another layout is damage, not a
// newer store: its header is rewritten, and its entries stand or fall by
// their checksums as after any damaged header.
bool RewriteHeader(HANDLE file) {
    uint8_t page[kHeaderSize];
    InitHeaderPage(page);
    OVERLAPPED at = {};
    DWORD written = 0;
    return WriteFile(file, page, kHeaderSize, &written, &at) && written == kHeaderSize;
}

// Under the lock: an expendable file's header of another layout, made ours
// again before a repair, which would refuse it.
void MendForeignHeader(const StoreFile& s, KeepAsideOnce& aside, DamageNote& note) {
    if (!s.expendable || s.view.CheckHeader() != HeaderCheck::kForeign)
        return;
    aside.BeforeChange();
    note.Add(ENV_DAMAGE_HEADER);
    note.Write();  // on disk before the header changes
    s.view.WriteHeader();
}

}  // namespace

HANDLE OpenDataFile(const char* path, bool write) {
    // No FILE_SHARE_DELETE: nobody renames or deletes the store under us.
    // Other accounts may open these files, and so hold oplocks on them:
    // never waited for.
    return OpenFileNoWait(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          OPEN_EXISTING);
}

bool SetSize(HANDLE file, uint32_t size) {
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool CreateStoreFile(const char* path, Guarded what) {
    char fresh[MAX_PATH];
    snprintf(fresh, sizeof fresh, "%s.new", path);
    SecurityFor security(what);
    if (!security.valid())
        return false;
    bool ok;
    {
        // A file left under that name, maybe planted by someone else, would
        // keep its owner and security through the rename: it goes first, and
        // one that cannot be removed stops the creation.
        DeleteFileNoWait(fresh);
        UniqueHandle f(
            CreateFileA(fresh, GENERIC_WRITE, 0, security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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

bool MapForWriting(HANDLE file, UniqueHandle* mapping, UniqueView* memory) {
    mapping->reset(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kFileSize, nullptr));
    if (*mapping)
        memory->reset(MapViewOfFile(mapping->get(), FILE_MAP_WRITE, 0, 0, kFileSize));
    return *mapping && *memory;
}

HANDLE OpenLockFile(const char* folder, const char* name, Guarded what, bool create) {
    char lock_path[MAX_PATH];
    PathInFolder(lock_path, folder, name);
    SecurityFor security(what);
    if (!security.valid())
        return INVALID_HANDLE_VALUE;
    return OpenFileNoWait(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          create ? OPEN_ALWAYS : OPEN_EXISTING, security.attributes());
}

int MapStoreFile(StoreFile* s, const char* path, Guarded what, UniqueHandle* lock_file, bool writable, bool create) {
    WriterLock lock(&s->writers, lock_file->get());
    auto locked = [&lock] { return lock.Acquire(ENV_LOCK_TIMEOUT_MS) == WAIT_OBJECT_0; };
    const bool may_write = writable;
    UniqueHandle file(OpenDataFile(path, writable));
    // No right to write, or another program holds the file denying writers:
    // this process can still read (and writes again once it is let go, see
    // RegainWrite).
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
    // Mapping extends a short file, so the size is checked (and the file kept
    // aside) first.
    KeepAsideOnce aside(file.get(), s->folder, s->copy_prefix);
    DamageNote note(s->folder, s->copy_prefix);
    bool damaged = false;
    if (IsForeign(file.get())) {
        if (!s->expendable || !writable || !locked())
            return ENV_FAILED;
        if (IsForeign(file.get())) {
            aside.BeforeChange();
            note.Add(ENV_DAMAGE_HEADER);
            note.Write();  // on disk before the header changes
            if (!RewriteHeader(file.get()))
                return ENV_FAILED;
            damaged = true;
        }
    }

    if (!SizeIsRight(file.get())) {
        if (!writable || !locked())
            return ENV_FAILED;
        if (!SizeIsRight(file.get())) {
            NoteWrongSize(file.get(), note);
            // A file anyone may write that grew past a store's size is
            // someone's filler: cut to size, not copied.
            LARGE_INTEGER size;
            if (!s->expendable || (GetFileSizeEx(file.get(), &size) && size.QuadPart < kFileSize))
                aside.BeforeChange();
            if (!SetSize(file.get(), kFileSize))
                return ENV_FAILED;
            damaged = true;
        }
    }

    UniqueHandle mapping(
        CreateFileMappingA(file.get(), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, kFileSize, nullptr));
    if (!mapping)
        return ENV_FAILED;
    UniqueView memory(MapViewOfFile(mapping.get(), writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, kFileSize));
    if (!memory)
        return ENV_FAILED;
    const View view(memory.get());
    if (view.CheckHeader() == HeaderCheck::kForeign && !(s->expendable && writable))
        return ENV_FAILED;

    int result = ENV_OK;
    if (writable && (damaged || !StoreIsClean(view))) {
        if (!locked())
            return ENV_FAILED;
        if (s->expendable && view.CheckHeader() == HeaderCheck::kForeign) {
            aside.BeforeChange();
            note.Add(ENV_DAMAGE_HEADER);
            note.Write();  // on disk before the header changes
            view.WriteHeader();
            damaged = true;
        }
        result = RepairLocked(view, file.get(), aside, note, damaged);
        if (result == ENV_FAILED)
            return ENV_FAILED;
    }
    snprintf(s->path, sizeof s->path, "%s", path);
    s->may_write = may_write;
    s->writable = writable;
    s->file = static_cast<UniqueHandle&&>(file);
    s->lock_file = static_cast<UniqueHandle&&>(*lock_file);
    s->mapping = static_cast<UniqueHandle&&>(mapping);
    s->memory = static_cast<UniqueView&&>(memory);
    s->view = view;
    return result;
}

bool RegainWrite(StoreFile* s) {
    if (__atomic_load_n(&s->writable, __ATOMIC_ACQUIRE))
        return true;
    if (!s->may_write)
        return false;
    SrwExclusive guard(&s->regain_lock);
    if (s->writable)
        return true;
    if (s->old_memory)
        return false;  // regained once already and lost again: not this process's file any more
    UniqueHandle file(OpenDataFile(s->path, true));
    UniqueHandle mapping;
    UniqueView memory;
    if (!file || !SizeIsRight(file.get()) || !MapForWriting(file.get(), &mapping, &memory))
        return false;
    // Views of one local file show the same bytes: readers still in the old
    // view read what the new one writes.
    s->old_file = static_cast<UniqueHandle&&>(s->file);
    s->old_mapping = static_cast<UniqueHandle&&>(s->mapping);
    s->old_memory = static_cast<UniqueView&&>(s->memory);
    s->file = static_cast<UniqueHandle&&>(file);
    s->mapping = static_cast<UniqueHandle&&>(mapping);
    s->memory = static_cast<UniqueView&&>(memory);
    s->view = View(s->memory.get());
    __atomic_store_n(&s->writable, true, __ATOMIC_RELEASE);
    return true;
}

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

int FindRepaired(const StoreFile& s, const Key& key, bool* found) {
    int i = s.view.FindForWrite(key.text, key.len, key.hash, found);
    if (i >= 0 && *found && IsDamage(s.view.Check(i))) {
        KeepAsideOnce aside(s.file.get(), s.folder, s.copy_prefix);
        DamageNote note(s.folder, s.copy_prefix);
        MendForeignHeader(s, aside, note);
        if (RepairLocked(s.view, s.file.get(), aside, note, false) == ENV_FAILED)
            return -2;
        KeepReadersCopy(s, kAllEntries);
        i = s.view.FindForWrite(key.text, key.len, key.hash, found);
    }
    return i;
}

void RepairIfLockFree(const StoreFile& s) {
    if (!s.writable)
        return;
    StoreFile& shared = const_cast<StoreFile&>(s);
    const DWORD now = GetTickCount();
    if (s.repair_pause_ms && static_cast<LONG>(now - s.repair_due) < 0)
        return;  // damage that keeps coming back is not worth a repair per read
    WriterLock lock(&shared.writers, s.lock_file.get());
    if (lock.Acquire(0) != WAIT_OBJECT_0)
        return;
    KeepAsideOnce aside(s.file.get(), s.folder, s.copy_prefix);
    DamageNote note(s.folder, s.copy_prefix);
    MendForeignHeader(s, aside, note);
    const int r = RepairLocked(s.view, s.file.get(), aside, note, false);
    if (r != ENV_OK)
        KeepReadersCopy(s, kAllEntries);
    // Under the lock: the pause grows from a second to a minute while repairs
    // keep finding damage, and is gone after one that finds none.
    constexpr DWORD kFirstPauseMs = 1000, kLongestPauseMs = 60000;
    const DWORD pause = r == ENV_OK                                ? 0
                        : !s.repair_pause_ms                       ? kFirstPauseMs
                        : s.repair_pause_ms >= kLongestPauseMs / 2 ? kLongestPauseMs
                                                                   : 2 * s.repair_pause_ms;
    shared.repair_pause_ms = pause;
    shared.repair_due = GetTickCount() + pause;
}

int WriteLocked(const StoreFile& s, int i, bool found, const Key& key, const void* data, uint32_t length,
                uint32_t flags) {
    BeginCopyChange(s);
    const uint32_t state = s.view.Prepare(i, found, key.text, key.len, key.hash, data, length, flags);
    tavix::StopPoint(kWriteStops, s.folder, "slot-written");
    // The new copy reaches the disk before the state that makes it current,
    // and the state before the call returns.
    Entry* e = s.view.entry(i);
    const Slot* sl = s.view.slot(i, StateSlot(state));
    if (!FlushRange(sl, offsetof(Slot, data) + length) || !FlushRange(e, sizeof *e) || !FlushFileBuffers(s.file.get()))
        return ENV_IO_ERROR;
    tavix::StopPoint(kWriteStops, s.folder, "slot-flushed");
    s.view.Publish(i, found, key.len, state);
    tavix::StopPoint(kWriteStops, s.folder, "published");
    if (!FlushRange(e, sizeof *e) || !FlushFileBuffers(s.file.get()))
        return ENV_IO_ERROR;
    KeepReadersCopy(s, i);
    return ENV_OK;
}

int RemoveLocked(const StoreFile& s, int i) {
    BeginCopyChange(s);
    s.view.Remove(i);
    Entry* e = s.view.entry(i);
    if (!FlushRange(&e->key_len, sizeof e->key_len) || !FlushFileBuffers(s.file.get()))
        return ENV_IO_ERROR;
    KeepReadersCopy(s, i);
    return ENV_OK;
}

int Deliver(const StoreFile& s, const Key& key, void* buffer, unsigned int* length, uint32_t* flags) {
    // Checked in a copy of our own: the caller's buffer only ever gets a
    // whole, verified value.
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0;
    switch (s.view.Lookup(key, value, &n, flags)) {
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

}  // namespace tavix::environment
