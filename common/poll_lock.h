// The one loop that waits for a lock by trying it again and again, for the
// locks a blocking wait cannot serve: a byte-range lock tried without
// waiting (a blocking LockFileEx has no time limit), and a flag between the
// threads of a process. Each try is the caller's.
#pragma once

#include <windows.h>

namespace tavix {

// What one try found.
enum class LockTry { kHeld, kBusy, kFailed };

// Tries until a try holds the lock or fails, or until timeoutMs has passed
// since start (a GetTickCount value, so that a caller that tries several
// locks in turn keeps one limit). Between tries it first only yields, since
// the holder of a short lock lets go within a few time slices, then sleeps
// 1, 2, 4... ms, at most longestPauseMs. WAIT_OBJECT_0 when held,
// WAIT_TIMEOUT, or WAIT_FAILED.
template <typename Try>
DWORD PollLock(DWORD start, DWORD timeoutMs, DWORD longestPauseMs, Try attempt) {
    constexpr unsigned kYields = 4;
    DWORD pause = 1;
    for (unsigned tries = 0;; ++tries) {
        switch (attempt()) {
        case LockTry::kHeld: return WAIT_OBJECT_0;
        case LockTry::kFailed: return WAIT_FAILED;
        case LockTry::kBusy: break;
        }
        if (GetTickCount() - start >= timeoutMs)
            return WAIT_TIMEOUT;
        if (tries < kYields) {
            Sleep(0);
            continue;
        }
        Sleep(pause);
        pause = pause * 2 <= longestPauseMs ? pause * 2 : longestPauseMs;
    }
}

}  // namespace tavix
