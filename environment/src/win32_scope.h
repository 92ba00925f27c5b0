// Scope objects for the system resources the store takes: each releases its
// resource on every path out of the scope that owns it.
#pragma once

#include <windows.h>

namespace envstore {

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& o) {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

class MappedView {
 public:
  MappedView() = default;
  ~MappedView() { Reset(); }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  MappedView& operator=(MappedView&& o) {
    if (this != &o) {
      Reset(o.p_);
      o.p_ = nullptr;
    }
    return *this;
  }

  void* get() const { return p_; }
  void Reset(void* p = nullptr) {
    if (p_) UnmapViewOfFile(p_);
    p_ = p;
  }

 private:
  void* p_ = nullptr;
};

// The writers' lock for one scope: first the threads of this process (a
// flag taken by compare-and-swap: SRW locks can only be tried from Windows 7
// on), then the other processes (an exclusive lock on the first byte
// of the lock file, which the system drops when its holder dies). Both are
// polled, so a wait has a limit. Acquire may be called again in the same
// scope; released once, on leaving.
class WriterLock {
 public:
  WriterLock(volatile LONG* threads, HANDLE file) : threads_(threads), file_(file) {}
  ~WriterLock() {
    if (file_held_) {
      OVERLAPPED at = {};
      UnlockFileEx(file_, 0, 1, 0, &at);
    }
    if (threads_held_) InterlockedExchange(threads_, 0);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // WAIT_OBJECT_0 when held, WAIT_TIMEOUT, or WAIT_FAILED.
  DWORD Acquire(DWORD timeout_ms) {
    if (file_held_) return WAIT_OBJECT_0;
    const DWORD start = GetTickCount();
    for (unsigned tries = 0;; ++tries) {
      if (!threads_held_) threads_held_ = InterlockedCompareExchange(threads_, 1, 0) == 0;
      if (threads_held_) {
        OVERLAPPED at = {};
        if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
          file_held_ = true;
          return WAIT_OBJECT_0;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return WAIT_FAILED;
      }
      if (GetTickCount() - start >= timeout_ms) return WAIT_TIMEOUT;
      Sleep(tries < 4 ? 0 : 1);
    }
  }
  bool held() const { return file_held_; }

 private:
  volatile LONG* threads_;
  HANDLE file_;
  bool threads_held_ = false;
  bool file_held_ = false;
};

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK* lock_;
};

class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() {
    if (p_) LocalFree(p_);
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;

  void** out() { return reinterpret_cast<void**>(&p_); }
  void* get() const { return p_; }

 private:
  HLOCAL p_ = nullptr;
};

}  // namespace envstore
