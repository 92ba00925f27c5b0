// The store's writers' lock, built on the project's scope objects.
#pragma once

#include "poll_lock.h"
#include "unique_resource.h"

namespace tavix::environment {

namespace traits {
// This process's writers' flag of one store file, held as 1 and given back
// as 0.
struct WritersFlag {
    using Type = volatile LONG*;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type flag) { return flag != nullptr; }
    static void Close(Type flag) { InterlockedExchange(flag, 0); }
};
}  // namespace traits

// The writers' lock for one scope: first the threads of this process (a
// flag taken by compare-and-swap: SRW locks can only be tried from Windows 7
// on), then the other processes (the first byte of the lock file, which the
// system lets go of when its holder dies). Both are polled, so a wait has a
// limit. Acquire may be called again in the same scope; released once, on
// leaving: the file's lock first, then the flag. A store write is short:
// a waiting writer looks again every millisecond.
class WriterLock {
public:
    WriterLock(volatile LONG* threads, HANDLE file) : threads_(threads), file_(file) {}
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // WAIT_OBJECT_0 when held, WAIT_TIMEOUT, or WAIT_FAILED.
    DWORD Acquire(DWORD timeout_ms) {
        if (file_lock_)
            return WAIT_OBJECT_0;
        return tavix::PollLock(GetTickCount(), timeout_ms, 1, [&] {
            if (!threads_held_ && InterlockedCompareExchange(threads_, 1, 0) == 0)
                threads_held_.reset(threads_);
            if (!threads_held_)
                return tavix::LockTry::kBusy;
            file_lock_ = tavix::TryLockFile(file_);
            if (file_lock_)
                return tavix::LockTry::kHeld;
            const DWORD error = GetLastError();
            return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? tavix::LockTry::kBusy
                                                                              : tavix::LockTry::kFailed;
        });
    }
    bool held() const { return static_cast<bool>(file_lock_); }

private:
    volatile LONG* threads_;
    HANDLE file_;
    UniqueResource<traits::WritersFlag> threads_held_;  // let go of last
    UniqueFileLock file_lock_;
};

}  // namespace tavix::environment
