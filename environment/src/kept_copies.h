// Damaged store files kept aside: before a repair first changes a file, a
// copy of it as found goes to "<prefix><n>" in its folder, n one above the
// highest there; only the newest few copies stay, none is larger than two
// store files, and none is made while older ones cannot be deleted.
#pragma once

#include <windows.h>

namespace tavix::environment {

// One repair's copy of one file: made at the first change, at most once.
class KeepAsideOnce {
public:
    KeepAsideOnce(HANDLE file, const char* folder, const char* prefix)
        : file_(file), folder_(folder), prefix_(prefix) {}
    KeepAsideOnce(const KeepAsideOnce&) = delete;
    KeepAsideOnce& operator=(const KeepAsideOnce&) = delete;

    // A copy that cannot be made (no room, no right to make files in the
    // folder) does not stop the repair.
    void BeforeChange();

private:
    HANDLE file_;
    const char* folder_;
    const char* prefix_;
    bool tried_ = false;
};

}  // namespace tavix::environment
