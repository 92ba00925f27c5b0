// The library holds what an export acquires in the project's scope objects.
#pragma once

#include "../common/unique_resource.h"

namespace tavixconfig {

using tavix::UniqueHandle;
using tavix::UniqueModule;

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
