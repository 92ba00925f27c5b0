// What the benchmark programs of this folder share beside the timing: their
// own folder, a store of their own, and the store sequence that a getter or
// setter of the library runs. Resources are held by the project's scope
// objects (unique_resource.h). Header-only.
#pragma once

#include "bench_timing.h"
#include "environment.h"
#include "unique_resource.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

inline std::string OwnFolder() {
    const std::string path = OwnPath();
    return path.substr(0, path.find_last_of('\\'));
}

// The store that TAVIX_ENVIRONMENT_DIR names; when that is unset, the folder
// `name` beside this program (set for this process and its children), never
// the PC's own store.
inline std::string UseOwnStore(const char* name) {
    char dir[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", dir, sizeof dir);
    if (n > 0 && n < sizeof dir)
        return dir;
    const std::string own = OwnFolder() + "\\" + name;
    SetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", own.c_str());
    return own;
}

// A getter's whole store sequence: open, read, close.
inline int StoreRead(const char* key, void* buffer, unsigned int capacity) {
    if (EnvOpen() == ENV_FAILED)
        return -1;
    unsigned int length = capacity;
    const int r = EnvRead(key, buffer, &length);
    EnvClose();
    return r;
}

// A setter's: open, write, close.
inline int StoreWrite(const char* key, const void* data, unsigned int size) {
    if (EnvOpen() == ENV_FAILED)
        return -1;
    const int r = EnvWrite(key, data, size);
    EnvClose();
    return r;
}

// `threads` threads, each running work(t) once, all let go together; the
// seconds each of them took.
template <typename F>
std::vector<double> SecondsOnThreads(int threads, F work) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> took(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            const double start = Now();
            work(t);
            took[t] = Now() - start;
        });
    while (ready < threads)
        std::this_thread::yield();
    go = true;
    for (std::thread& th : pool)
        th.join();
    return took;
}

// The scope object of a registry key, beside the project's kinds.
namespace traits {

struct RegistryKey {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type k) { return k != nullptr; }
    static void Close(Type k) { RegCloseKey(k); }
};

}  // namespace traits

using UniqueRegistryKey = tavix::UniqueResource<traits::RegistryKey>;

}  // namespace bench
