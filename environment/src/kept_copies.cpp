#include "kept_copies.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "no_wait_open.h"
#include "store_format.h"
#include "store_location.h"
#include "unique_resource.h"

namespace tavix::environment {
namespace {

constexpr int kKeptCopies = 3;  // newest copies kept of each file
// A file larger than this is someone's filler, not a store's damage worth
// keeping: copying it would cost its size in time and disk.
constexpr uint64_t kLargestCopy = 2ull * kFileSize;

// n of "<prefix><n>", or 0 for any other name.
unsigned long CopyNumber(const char* name, const char* prefix) {
    const size_t len = strlen(prefix);
    if (strncmp(name, prefix, len) != 0)
        return 0;
    const char* digits = name + len;
    char* end = nullptr;
    const unsigned long n = strtoul(digits, &end, 10);
    return end != digits && *end == 0 && n < 0x7fffffff ? n : 0;
}

// Deletes all but the newest kKeptCopies - 1 copies; returns the newest n,
// and in *left how many copies are still there (one that cannot be deleted,
// because someone holds it open, stays and counts).
unsigned long PruneCopies(const char* folder, const char* prefix, int* left) {
    char pattern[MAX_PATH], leaf[40];
    snprintf(leaf, sizeof leaf, "%s*", prefix);
    PathInFolder(pattern, folder, leaf);
    unsigned long newest = 0;
    *left = 0;
    WIN32_FIND_DATAA fd;
    for (int pass = 0; pass < 2; ++pass) {
        UniqueFindHandle h(FindFirstFileA(pattern, &fd));
        if (!h)
            return newest;
        do {
            const unsigned long n = CopyNumber(fd.cFileName, prefix);
            if (pass == 0 && n > newest)
                newest = n;
            if (pass == 1 && n && n + (kKeptCopies - 1) <= newest) {
                char old[MAX_PATH];
                PathInFolder(old, folder, fd.cFileName);
                if (DeleteFileNoWait(old))
                    continue;
            }
            if (pass == 1 && n)
                ++*left;
        } while (FindNextFileA(h.get(), &fd));
    }
    return newest;
}

}  // namespace

void KeepAsideOnce::BeforeChange() {
    if (tried_)
        return;
    tried_ = true;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size) || static_cast<uint64_t>(size.QuadPart) > kLargestCopy)
        return;
    char name[MAX_PATH];
    UniqueHandle copy;
    int left = 0;
    const unsigned long newest = PruneCopies(folder_, prefix_, &left);
    if (left >= kKeptCopies)
        return;  // copies nobody can delete: no more disk for new ones
    for (unsigned long n = newest + 1; n < newest + 4 && !copy; ++n) {
        char leaf[40];
        snprintf(leaf, sizeof leaf, "%s%lu", prefix_, n);
        PathInFolder(name, folder_, leaf);
        copy.reset(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!copy)
        return;
    static uint8_t buffer[64 * 1024];           // only ever used under a writers' lock
    static SRWLOCK buffer_lock = SRWLOCK_INIT;  // the two files' locks are two
    SrwExclusive guard(&buffer_lock);
    bool ok = true;
    for (uint64_t at = 0; ok;) {
        OVERLAPPED o = {};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0, put = 0;
        if (!ReadFile(file_, buffer, sizeof buffer, &got, &o)) {
            ok = GetLastError() == ERROR_HANDLE_EOF;
            break;
        }
        if (got == 0)
            break;
        got = static_cast<DWORD>(at + got > kLargestCopy ? kLargestCopy - at : got);
        ok = WriteFile(copy.get(), buffer, got, &put, nullptr) && put == got;
        at += got;
        if (at >= kLargestCopy)
            break;  // grown meanwhile: a copy never outgrows the bound
    }
    ok = ok && FlushFileBuffers(copy.get());
    copy.reset();
    if (!ok)
        DeleteFileNoWait(name);  // a partial copy would only mislead
}

}  // namespace tavix::environment
