// One store file as this process has it mapped, with its writers' lock, and
// what is done to it: opening (made when missing, checked and repaired when
// damaged), and writing or removing one entry under the lock.
#pragma once

#include <windows.h>

#include "object_security.h"
#include "store_format.h"
#include "unique_resource.h"
#include "writer_lock.h"

namespace tavix::environment {

struct ReadersCopy;

struct StoreFile {
    StoreFile(const char* in_folder, const char* prefix, bool in_expendable = false)
        : folder(in_folder), copy_prefix(prefix), expendable(in_expendable) {}
    const char* folder;              // the store's folder, set before the file is mapped
    const char* copy_prefix;         // of its kept-aside copies
    bool expendable;                 // any account may write it: a header of another layout is damage too
    char path[MAX_PATH] = {};        // set when mapped
    bool may_write = false;          // this process has the right to write it
    bool writable = false;           // and has it mapped for writing (else the view is read-only)
    volatile LONG writers = 0;       // 1 while a thread of this process writes
    ReadersCopy* readers = nullptr;  // kept in step by this process's writes, if any
    // Repairs a reader asks for wait this long after one that found damage,
    // doubling while damage keeps coming back.
    volatile DWORD repair_due = 0;
    DWORD repair_pause_ms = 0;
    SRWLOCK regain_lock = SRWLOCK_INIT;
    UniqueHandle file;
    UniqueHandle lock_file;
    UniqueHandle mapping;
    UniqueView memory;
    View view;
    // The read-only mapping a regained write replaced: readers may still be
    // in it, so it stays mapped.
    UniqueHandle old_file;
    UniqueHandle old_mapping;
    UniqueView old_memory;
};

// A store file opened as every user of the store opens it: sharing reads
// and writes, never deletion.
HANDLE OpenDataFile(const char* path, bool write);
bool SetSize(HANDLE file, uint32_t size);
// A fresh, empty store file at path with what's security, made whole under
// another name first, so it is never seen half made.
bool CreateStoreFile(const char* path, Guarded what);

// A whole store file mapped for writing.
bool MapForWriting(HANDLE file, UniqueHandle* mapping, UniqueView* memory);

// A lock file of the folder: made when missing only by those who may
// (create), with the security given; opened for writing, or not at all.
HANDLE OpenLockFile(const char* folder, const char* name, Guarded what, bool create);

// Opens, checks (repairing when it may write) and maps the file at path
// into s, which takes lock_file along. `create`: make the file when
// missing. ENV_OK, ENV_REPAIRED or ENV_FAILED; on failure s is untouched.
int MapStoreFile(StoreFile* s, const char* path, Guarded what, UniqueHandle* lock_file, bool writable, bool create);

// A process that may write s but mapped it read-only, because another
// program held the file so that no one else could write it, maps it for
// writing again once that program has let go: true when s is writable now.
bool RegainWrite(StoreFile* s);

// The lock of a writable file: ENV_OK when taken, else the write's result.
int TakeLock(const StoreFile& s, WriterLock* lock);

// Under the lock: the entry for key, repaired first if it is damaged: the
// old value stays in the file until the next write, so a damaged file goes
// aside before anything replaces it. A repair may drop the entry, so the key
// is looked up again then. -1: the table is full; -2: the repair failed.
int FindRepaired(const StoreFile& s, const Key& key, bool* found);

// s's writers' lock, taken for one scope, and key's entry found under it,
// repaired first if damaged. result: ENV_OK, else the failure to report;
// index -1: every entry is taken.
struct LockedEntry {
    LockedEntry(const StoreFile& s, const Key& key) : lock(const_cast<volatile LONG*>(&s.writers), s.lock_file.get()) {
        result = TakeLock(s, &lock);
        if (result == ENV_OK)
            index = FindRepaired(s, key, &found);
        if (index == -2)
            result = ENV_FAILED;
    }
    WriterLock lock;
    int result = ENV_FAILED;
    int index = -1;
    bool found = false;
};

// A reader that met a damaged value has the file repaired now if it may
// write and the lock is free; otherwise the next writer of that key or the
// next process does it.
void RepairIfLockFree(const StoreFile& s);

// Under the lock: stores a value in entry i (found: the key's own), on disk
// before the call returns.
int WriteLocked(const StoreFile& s, int i, bool found, const Key& key, const void* data, uint32_t length,
                uint32_t flags = 0);

// Under the lock: removes entry i's key, in one aligned store.
int RemoveLocked(const StoreFile& s, int i);

// Delivers key's value to the caller's buffer of *length bytes: ENV_OK
// (*flags then says whether the value is elsewhere: kOpenKey),
// ENV_NOT_FOUND, ENV_TOO_LONG, ENV_BUSY or ENV_CORRUPT, as EnvRead.
int Deliver(const StoreFile& s, const Key& key, void* buffer, unsigned int* length, uint32_t* flags);

}  // namespace tavix::environment
