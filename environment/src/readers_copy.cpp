#include "readers_copy.h"

#include "no_wait_open.h"
#include "store_location.h"
#include "store_security.h"
#include "store_trust.h"

namespace tavix::environment {
namespace {

// What store.dat's entries say, in 8 bytes: every change of an entry
// changes its state word (a new version, a lost mark) or its key length.
uint64_t Fingerprint(const View& store) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        const Entry* e = store.entry(i);
        const uint32_t words[2] = {__atomic_load_n(&e->state, __ATOMIC_RELAXED),
                                   __atomic_load_n(&e->key_len, __ATOMIC_RELAXED)};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
        for (size_t k = 0; k < sizeof words; ++k)
            h = (h ^ bytes[k]) * 1099511628211ull;
    }
    return h;
}

// Where the copy keeps the fingerprint of the store it last followed: in
// its header page, outside both header copies.
constexpr uint32_t kFollowedOffset = 1024;
static_assert(kFollowedOffset >= sizeof(Header) && kFollowedOffset + 8 <= kFreesOffset,
              "between the copies, apart from the count of frees");

uint64_t* Followed(const ReadersCopy& copy) { return reinterpret_cast<uint64_t*>(copy.view.base() + kFollowedOffset); }

// readers.dat for a writer: other accounts may hold an oplock on it, so
// the open never waits; a link is opened as itself, to be judged.
HANDLE OpenCopyForWriting(const char* path) {
    return OpenFileNoWait(path, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, nullptr, FILE_OPEN_REPARSE_POINT);
}

bool MapCopy(ReadersCopy* copy, const char* folder) {
    char path[MAX_PATH];
    PathInFolder(path, folder, kReadersCopyName);
    const SelfIfAdministrator self;
    // Readers never repair it and writers rewrite what differs, so neither
    // its header nor its size is evidence worth keeping; what is not the
    // administrators' own goes aside, for another to look at.
    UniqueHandle file(OpenCopyForWriting(path));
    if (file && JudgeReadersCopy(file.get(), self.get(), true)) {
        file.reset();
        if (!PutAsideFile(path))
            return false;
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
        // Made closed and opened to readers once in place, below: no other
        // account can hold it while it is made and keep it from its name.
        if (!CreateStoreFile(path, Guarded::kStore))
            return false;
        file.reset(OpenCopyForWriting(path));
        if (file && JudgeReadersCopy(file.get(), self.get(), true))
            return false;
    }
    if (!file)
        return false;
    if (!ApplySecurityTo(file.get(), Guarded::kReadable))
        return false;
    LARGE_INTEGER size;
    UniqueHandle mapping;
    UniqueView memory;
    if (!GetFileSizeEx(file.get(), &size) || (size.QuadPart != kFileSize && !SetSize(file.get(), kFileSize)) ||
        !MapForWriting(file.get(), &mapping, &memory))
        return false;
    const View view(memory.get());
    if (view.CheckHeader() != HeaderCheck::kOk)
        view.WriteHeader();
    copy->file = static_cast<UniqueHandle&&>(file);
    copy->mapping = static_cast<UniqueHandle&&>(mapping);
    copy->memory = static_cast<UniqueView&&>(memory);
    copy->view = view;
    return true;
}

}  // namespace

HANDLE OpenStoreToRead(const StoreLocation& where, char (&copy)[MAX_PATH], const char** path) {
    *path = where.file;
    HANDLE file = OpenDataFile(where.file, false);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        PathInFolder(copy, where.folder, kReadersCopyName);
        *path = copy;
        file = OpenDataFile(copy, false);
    }
    return file;
}

void BeginCopyChange(const StoreFile& main) {
    ReadersCopy* copy = main.readers;
    if (copy && copy->memory && *Followed(*copy) != Fingerprint(main.view))
        copy->missed = true;
}

void KeepReadersCopy(const StoreFile& main, int changed) {
    ReadersCopy* copy = main.readers;
    if (!copy || !main.writable)
        return;
    if (!copy->memory) {
        if (!MapCopy(copy, main.folder))
            return;  // held by another program: tried again at the next write
        changed = kAllEntries;
    }
    if (copy->missed)
        changed = kAllEntries;
    const View& to = copy->view;
    if (changed != kAllEntries) {
        const uint32_t i = static_cast<uint32_t>(changed);
        if (to.Follow(main.view, i)) {
            FlushViewOfFile(to.entry(i), sizeof(Entry));
            FlushViewOfFile(to.slot(i, 0), 2 * sizeof(Slot));
        }
    } else {
        const bool any = to.FollowAll(main.view);
        if (any)
            FlushViewOfFile(to.base(), kFileSize);
    }
    *Followed(*copy) = Fingerprint(main.view);
    copy->missed = false;
}

}  // namespace tavix::environment
