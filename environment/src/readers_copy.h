// The readers' copy, readers.dat: store.dat as the accounts that may not
// open store.dat read it. Only LocalSystem and the Administrators may open
// store.dat, so no other account can hold it open against the agent's
// processes; every account may read readers.dat, so a hold on it costs only
// other accounts' reads. Writers keep it in step under the writers' lock.
// It has no damage records or kept copies of its own: whatever it lacks is
// taken from store.dat again.
#pragma once

#include "store_file.h"
#include "store_location.h"

namespace tavix::environment {

// The store's file this process reads, opened for reading: store.dat, or
// readers.dat when this account may not open store.dat at all. *path: the
// one opened (or tried), where.file or copy.
HANDLE OpenStoreToRead(const StoreLocation& where, char (&copy)[MAX_PATH], const char** path);

struct ReadersCopy {
    UniqueHandle file;
    UniqueHandle mapping;
    UniqueView memory;
    View view;
    bool missed = false;  // store.dat changed since the copy last followed it
};

// Under main's writers' lock, before a change to main that the copy is to
// follow: notes whether main changed since the copy last followed it (a
// writer that died between the two files, or one that keeps no copy), so
// that the copy then follows main in every entry.
void BeginCopyChange(const StoreFile& main);

// Under main's writers' lock: entry `changed` of the copy (every entry:
// kAllEntries) follows main's. A copy not mapped yet, or no longer, because
// another program holds it, is mapped first (made when missing) and then
// follows main in every entry. Nothing to do for a file without a copy.
constexpr int kAllEntries = -1;
void KeepReadersCopy(const StoreFile& main, int changed);

}  // namespace tavix::environment
