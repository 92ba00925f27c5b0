#include "open_count.h"

#include <windows.h>

namespace tavix::environment {
namespace {

// One count per cache line, per group of threads: a thread's EnvOpen and
// EnvClose change only its own line, so readers on several cores do not
// contend. The total is the sum of the lines.
struct alignas(64) OpenCount {
    LONG n;
    char pad[64 - sizeof(LONG)];
};
constexpr unsigned kOpenCounts = 64;
OpenCount g_opens[kOpenCounts];

inline OpenCount& ThisThreadsCount() {
    // The thread id, from the thread's own information block (x86).
    unsigned long id;
    __asm__("movl %%fs:0x24, %0" : "=r"(id));
    return g_opens[(id >> 2) % kOpenCounts];
}

bool TakeOne(OpenCount& c) {
    LONG n = __atomic_load_n(&c.n, __ATOMIC_ACQUIRE);
    while (n > 0)
        if (__atomic_compare_exchange_n(&c.n, &n, n - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

}  // namespace

void CountOpen() { __atomic_add_fetch(&ThisThreadsCount().n, 1, __ATOMIC_ACQ_REL); }

bool CountClose() {
    // Usually this thread's own EnvOpen; else any other thread's.
    if (TakeOne(ThisThreadsCount()))
        return true;
    for (OpenCount& c : g_opens)
        if (TakeOne(c))
            return true;
    return false;
}

bool IsOpen() {
    if (__atomic_load_n(&ThisThreadsCount().n, __ATOMIC_ACQUIRE) > 0)
        return true;
    for (const OpenCount& c : g_opens)
        if (__atomic_load_n(&c.n, __ATOMIC_ACQUIRE) > 0)
            return true;
    return false;
}

}  // namespace tavix::environment
