/*
 * Inspect reads the store's files without writing them. It reports the folder, the damage records
 * (only for a full-size report), and whether store.dat can be opened for writing and store.lock is
 * held. It then narrows state step by step. A missing folder or file gives ENV_NOT_FOUND, and an
 * unreadable or foreign header gives ENV_FAILED. A wrong file size gives ENV_CORRUPT, and
 * otherwise a read-only map is scanned entry by entry for damage and live keys.
 */
#include "inspection.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "damage_record.h"
#include "readers_copy.h"
#include "store_format.h"
#include "store_location.h"
#include "unique_resource.h"

namespace tavix::environment {

void Inspect(EnvInspection* report) {
    const StoreLocation where = FindStoreLocation();
    if (where.problem != LocationProblem::kNone)
        return;
    snprintf(report->folder, sizeof report->folder, "%s", where.folder);
    // Callers built before the damage fields pass a smaller size, and for them those fields are
    // neither read nor written.
    const bool full = report->size == sizeof *report;
    if (full) {
        ReadDamageRecord(where.folder, "store.corrupt-", report);
        ReadDamageRecord(where.folder, "open.corrupt-", report);
    }
    if (!IsFolder(where.folder)) {
        report->state = ENV_NOT_FOUND;
        return;
    }
    char copy[MAX_PATH];
    const char* read_path;
    UniqueHandle file(OpenStoreToRead(where, copy, &read_path));
    if (!file) {
        report->state = GetLastError() == ERROR_FILE_NOT_FOUND ? ENV_NOT_FOUND : ENV_FAILED;
        return;
    }
    // Opens store.dat itself for writing even when read_path is the readers' copy, so writable
    // tells whether this account could write the store. The handle is closed at once.
    UniqueHandle probe(CreateFileA(where.file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    report->writable = static_cast<bool>(probe) ? 1 : 0;
    probe.reset();
    char lock_path[MAX_PATH];
    PathInFolder(lock_path, where.folder, "store.lock");
    UniqueHandle lock_file(CreateFileA(lock_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // lock_held is set only when the lock file opens but TryLockFile fails.
    if (lock_file && !TryLockFile(lock_file.get()))
        report->lock_held = 1;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) {
        report->state = ENV_FAILED;
        return;
    }
    report->file_size = size.QuadPart > 0xffffffffLL ? 0xffffffffu : static_cast<unsigned>(size.QuadPart);
    // The buffer is zeroed, so a file shorter than a header is checked with zeros past its end.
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
    // A readable header in a file of the wrong size counts as damage, not failure, and no entries
    // are checked.
    if (size.QuadPart != kFileSize) {
        report->state = ENV_CORRUPT;
        return;
    }
    UniqueHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, 0, kFileSize, nullptr));
    UniqueView memory;
    if (mapping)
        memory.reset(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, kFileSize));
    if (!memory) {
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
        char key[kKeyField];
        // Lost entries whose key can still be read are listed in unreadable_keys. When the list is
        // full, ENV_DAMAGE_MORE is set instead.
        if (full && c == EntryCheck::kLost && view.KeyAt(i, key) &&
            !AddKeyLine(report->unreadable_keys, sizeof report->unreadable_keys, key, strlen(key)))
            report->damage |= ENV_DAMAGE_MORE;
    }
    report->state = damaged ? ENV_CORRUPT : ENV_OK;
}

}  // namespace tavix::environment
