// The durable record of what repairs of a store file found and cost:
// "<name>.damage" beside "<name>.dat", one line per finding, appended under
// the file's writers' lock and on disk before the repair changes anything.
// A repaired store reads like a healthy one, so without this record a loss
// would pass for defaults; a technician's tool acknowledges it (see
// environment.h, DAMAGE).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "environment.h"

namespace tavix::environment {

// Bounds: the file stops growing at kDamageRecordLimit bytes (a line "more"
// then says that findings went unrecorded), and the reader takes at most
// that much.
constexpr uint32_t kDamageRecordLimit = 16 * 1024;

// One repair's findings, gathered in memory and appended to the record by
// Write. Lines: "<seconds since 1970 UTC> <kind>[ <detail>]".
class DamageNote {
public:
    // folder: the store's; copy_prefix: its kept-aside copies' ("store.corrupt-"),
    // whose first word names the record ("store.damage").
    DamageNote(const char* folder, const char* copy_prefix);
    DamageNote(const DamageNote&) = delete;
    DamageNote& operator=(const DamageNote&) = delete;

    // kind: one ENV_DAMAGE_* bit. key (len bytes, any but zero) when known.
    void Add(unsigned kind, const char* key = nullptr, uint32_t len = 0);
    // A file of size bytes where the layout wants another size.
    void AddWrongSize(uint64_t size);
    // Under the writers' lock: appends what was added since the last Write,
    // flushed. A record that cannot be written does not stop the repair.
    void Write();

private:
    // keep_free: bytes left for the line "more" that says findings were cut.
    static constexpr uint32_t kMoreLineRoom = 24;
    void Line(const char* kind, const char* detail, uint32_t len, uint32_t keep_free = kMoreLineRoom);

    char path_[MAX_PATH];
    char pending_[4096];
    uint32_t used_ = 0;
    bool cut_ = false;  // findings that did not fit pending_
};

// The record's name for a store whose copies are kept as copy_prefix<n>.
void DamageRecordPath(char (&out)[MAX_PATH], const char* folder, const char* copy_prefix);

// Adds the unacknowledged record of the store whose copies are kept as
// copy_prefix<n> to report's damage fields.
void ReadDamageRecord(const char* folder, const char* copy_prefix, EnvInspection* report);

// Appends key (len bytes) to list (capacity bytes) as a line, with control
// bytes, space and backslash as \xNN, unless the line is already there or
// does not fit whole. False when it does not fit.
bool AddKeyLine(char* list, size_t capacity, const char* key, uint32_t len);

}  // namespace tavix::environment
