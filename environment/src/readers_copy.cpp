#include "readers_copy.h"

#include "store_location.h"
#include "store_security.h"

namespace tavix::environment {
namespace {

// A word of the copy's header page outside both header copies: 1 from a
// writer's change of store.dat until the copy followed it.
constexpr uint32_t kPendingOffset = 1024;
static_assert(kPendingOffset >= sizeof(Header) && kPendingOffset + 4 <= kHeaderCopyOffset, "between the copies");

volatile LONG* Pending(const ReadersCopy& copy) {
    return reinterpret_cast<volatile LONG*>(copy.view.base() + kPendingOffset);
}

bool MapCopy(ReadersCopy* copy, const char* folder) {
    char path[MAX_PATH];
    PathInFolder(path, folder, kReadersCopyName);
    // Readers never repair it and writers rewrite what differs, so neither
    // its header nor its size is evidence worth keeping.
    UniqueHandle file(OpenDataFile(path, true));
    if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (!CreateStoreFile(path, Guarded::kReadable))
            return false;
        file.reset(OpenDataFile(path, true));
    }
    if (!file)
        return false;
    const SelfIfAdministrator self;
    if (!SecureObject(path, Guarded::kReadable, self.get()))
        return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || (size.QuadPart != kFileSize && !SetSize(file.get(), kFileSize)))
        return false;
    UniqueHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE, 0, kFileSize, nullptr));
    if (!mapping)
        return false;
    UniqueView memory(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kFileSize));
    if (!memory)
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

void BeginCopyChange(const StoreFile& main) {
    ReadersCopy* copy = main.readers;
    if (copy && copy->memory && InterlockedExchange(Pending(*copy), 1))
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
        bool any = false;
        for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
            any = to.Follow(main.view, i) || any;
        if (any)
            FlushViewOfFile(to.base(), kFileSize);
    }
    InterlockedExchange(Pending(*copy), 0);
    copy->missed = false;
}

}  // namespace tavix::environment
