// Scope objects for what an export acquires: released on every path.
#pragma once

#include <windows.h>

namespace tavixconfig {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) { reset(); handle_ = other.release(); }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() { HANDLE h = handle_; handle_ = nullptr; return h; }
    void reset() {
        if (*this) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

class UniqueModule {
public:
    explicit UniqueModule(HMODULE module) : module_(module) {}
    ~UniqueModule() { if (module_) FreeLibrary(module_); }
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;

    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }

private:
    HMODULE module_;
};

// Memory the system allocated with LocalAlloc for us (security descriptors).
class UniqueLocal {
public:
    UniqueLocal() = default;
    explicit UniqueLocal(void* memory) : memory_(memory) {}
    ~UniqueLocal() { if (memory_) LocalFree(memory_); }
    UniqueLocal(const UniqueLocal&) = delete;
    UniqueLocal& operator=(const UniqueLocal&) = delete;

    void* get() const { return memory_; }
    void** out() { return &memory_; }  // for an API that hands the memory back
    void reset(void* memory) {
        if (memory_) LocalFree(memory_);
        memory_ = memory;
    }

private:
    void* memory_ = nullptr;
};

class UniqueFind {
public:
    explicit UniqueFind(HANDLE find) : find_(find) {}
    ~UniqueFind() { if (find_ != INVALID_HANDLE_VALUE) FindClose(find_); }
    UniqueFind(const UniqueFind&) = delete;
    UniqueFind& operator=(const UniqueFind&) = delete;

    explicit operator bool() const { return find_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return find_; }

private:
    HANDLE find_;
};

}  // namespace tavixconfig
