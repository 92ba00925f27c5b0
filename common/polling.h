// The pace of a loop that polls for a lock with a time limit. The project's
// writers' locks are byte-range locks tried with LOCKFILE_FAIL_IMMEDIATELY:
// a blocking wait could not be given up after a while.
#pragma once

#include <windows.h>

namespace tavix {

// Counts from construction. Between two tries, PauseBeforeRetry first only
// gives the processor away a few times (a lock is usually held for a flush
// or two), then sleeps 1 ms, doubling up to longest_pause_ms.
class PollingPace {
public:
    PollingPace(DWORD limit_ms, DWORD longest_pause_ms)
        : start_(GetTickCount()), limit_ms_(limit_ms), longest_pause_ms_(longest_pause_ms) {}

    bool expired() const { return GetTickCount() - start_ >= limit_ms_; }

    // False once the limit has passed; else pauses and returns true.
    bool PauseBeforeRetry() {
        if (expired())
            return false;
        if (yields_left_ > 0) {
            --yields_left_;
            Sleep(0);
            return true;
        }
        Sleep(pause_ms_);
        pause_ms_ = pause_ms_ * 2 <= longest_pause_ms_ ? pause_ms_ * 2 : longest_pause_ms_;
        return true;
    }

private:
    static constexpr int kYields = 4;
    const DWORD start_;
    const DWORD limit_ms_;
    const DWORD longest_pause_ms_;
    int yields_left_ = kYields;
    DWORD pause_ms_ = 1;
};

}  // namespace tavix
