// The one way this project holds a Windows resource: a scope object that
// releases it on every path, in the spirit of WIL's unique_any. Each kind is
// one set of traits below; the DLLs, the tools, the tests and the benches
// all hold their handles, views, modules, memory, socket start-up and locks
// so. (Locks waited for with a time limit, such as the writers' locks, are
// tried in poll_lock.h's loop and held in these pieces.)
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>

namespace tavix {

// Owns one value of Traits::Type and calls Traits::Close on it once, unless
// it is the invalid value (or, where the kind has two, either of them).
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() = default;
    explicit UniqueResource(Type value) : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Type get() const { return value_; }
    explicit operator bool() const { return Traits::IsValid(value_); }

    // For functions that hand the resource back through a pointer.
    Type* put() {
        reset();
        return &value_;
    }
    Type release() { return std::exchange(value_, Traits::Invalid()); }
    void reset(Type value = Traits::Invalid()) {
        if (Traits::IsValid(value_))
            Traits::Close(value_);
        value_ = value;
    }

private:
    Type value_ = Traits::Invalid();
};

namespace traits {

// Kernel handles: files, mappings, mutexes, events, processes, threads. A
// failed CreateFile gives INVALID_HANDLE_VALUE, most others null.
struct Handle {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};
struct FindHandle {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) { FindClose(h); }
};
struct View {
    using Type = void*;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type p) { return p != nullptr; }
    static void Close(Type p) { UnmapViewOfFile(p); }
};
struct Module {
    using Type = HMODULE;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type m) { return m != nullptr; }
    static void Close(Type m) { FreeLibrary(m); }
};
// What the security functions (ConvertStringSecurityDescriptor...,
// GetNamedSecurityInfo and the like) and CommandLineToArgvW allocate for
// their caller; for an out parameter typed otherwise, pass put() cast to it.
struct LocalMemory {
    using Type = HLOCAL;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type p) { return p != nullptr; }
    static void Close(Type p) { LocalFree(p); }
};
// Blocks of the process heap (HeapAlloc on GetProcessHeap()).
struct ProcessHeapMemory {
    using Type = void*;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type p) { return p != nullptr; }
    static void Close(Type p) { HeapFree(GetProcessHeap(), 0, p); }
};
// An exclusive lock on the first byte of an open file (the value is the
// file's handle, which must stay open while the lock is held). The system
// drops such a lock when its holder's process dies, and a file in a folder
// is the same object under every spelling of the folder's path: this is
// how the project's writers exclude each other across processes.
struct FileLock {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) {
        OVERLAPPED at = {};
        UnlockFileEx(h, 0, 1, 0, &at);
    }
};
// GDI objects a program creates: fonts, brushes, bitmaps.
struct GdiObject {
    using Type = HGDIOBJ;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type h) { return h != nullptr; }
    static void Close(Type h) { DeleteObject(h); }
};

// A Restart Manager session. rstrtmgr.dll is loaded by the session's user,
// for as long as the session lives: declare its module first.
struct RestartSession {
    using Type = DWORD;
    static Type Invalid() { return 0xffffffffu; }
    static bool IsValid(Type s) { return s != Invalid(); }
    static void Close(Type s) {
        using End = DWORD(WINAPI*)(DWORD);
        if (HMODULE rm = GetModuleHandleA("rstrtmgr.dll"))
            if (End end = reinterpret_cast<End>(reinterpret_cast<void*>(GetProcAddress(rm, "RmEndSession"))))
                end(s);
    }
};

}  // namespace traits

using UniqueHandle = UniqueResource<traits::Handle>;
using UniqueFindHandle = UniqueResource<traits::FindHandle>;
using UniqueView = UniqueResource<traits::View>;
using UniqueModule = UniqueResource<traits::Module>;
using UniqueLocalMemory = UniqueResource<traits::LocalMemory>;
using UniqueHeapMemory = UniqueResource<traits::ProcessHeapMemory>;
using UniqueFileLock = UniqueResource<traits::FileLock>;
using UniqueGdiObject = UniqueResource<traits::GdiObject>;
using UniqueRestartSession = UniqueResource<traits::RestartSession>;

// Tries once to lock the first byte of file; empty when another handle
// holds it (GetLastError() is then ERROR_LOCK_VIOLATION) or the handle has
// no data access. Declare it after the handle it locks, so that it lets go
// first.
inline UniqueFileLock TryLockFile(HANDLE file) {
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return UniqueFileLock();
    return UniqueFileLock(file);
}

// One start-up of Windows Sockets, matched by one clean-up.
class SocketLayer {
public:
    explicit SocketLayer(WORD version = MAKEWORD(2, 0)) {
        WSADATA data;
        started_ = WSAStartup(version, &data) == 0;
    }
    ~SocketLayer() {
        if (started_)
            WSACleanup();
    }
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;

    bool started() const { return started_; }

private:
    bool started_ = false;
};

// An SRW lock held for one scope, exclusively or shared.
class SrwExclusive {
public:
    explicit SrwExclusive(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~SrwExclusive() { ReleaseSRWLockExclusive(lock_); }
    SrwExclusive(const SrwExclusive&) = delete;
    SrwExclusive& operator=(const SrwExclusive&) = delete;

private:
    SRWLOCK* lock_;
};

class SrwShared {
public:
    explicit SrwShared(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockShared(lock_); }
    ~SrwShared() { ReleaseSRWLockShared(lock_); }
    SrwShared(const SrwShared&) = delete;
    SrwShared& operator=(const SrwShared&) = delete;

private:
    SRWLOCK* lock_;
};

// A window's device context (the screen's for no window), released at the
// end of the scope.
class WindowDc {
public:
    explicit WindowDc(HWND window = nullptr) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_)
            ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace tavix
