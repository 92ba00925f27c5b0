#include "config_file.h"

#include "config_cache.h"
#include "config_lock.h"
#include "host_directory.h"
#include "../../common/object_security.h"
#include "../../common/test_hooks.h"
#include "../../common/unique_resource.h"

#include <aclapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A write never changes NetbarCfg.ini in place. The platform's profile
// writer truncates a file and writes it again, so a process killed in
// between, or a power cut, would leave it empty or cut and every key of
// every program gone. Instead a writer copies the file beside itself,
// applies the profile writer to the copy (so the format stays exactly the
// platform's), forces the copy to the disk and then puts it in place of
// the file in one step. A reader sees the old file or the new one and needs
// no lock; writers exclude each other with the folder's writer lock.

namespace tavix::config {
namespace {

using tavix::UniqueHandle;

// The copies a write works on: "Nb" and seven characters nobody can
// foresee, ".tmp" ("Nb5k0q7tv.tmp"), made new with CREATE_NEW; a name
// already taken, by a file or a folder of anyone's, is passed over for
// another. A name no longer than "NetbarCfg.ini" fits wherever the file's
// path fits, and nothing takes a ".tmp" file for the settings. Copies left
// by killed writers, of this form or of the earlier "NetbarCf0.tmp" to
// "NetbarCf9.tmp", are removed by the next writer.
constexpr char kCopyPrefix[] = "Nb";
constexpr char kCopySuffix[] = ".tmp";
constexpr unsigned kCopyRandomLength = 7;  // 35 bits
constexpr unsigned kCopyNameLength = sizeof kCopyPrefix - 1 + kCopyRandomLength + sizeof kCopySuffix - 1;
constexpr char kEarlierCopyPattern[] = "NetbarCf?.tmp";
static_assert(kCopyNameLength <= sizeof "NetbarCfg.ini" - 1, "a copy's path fits wherever the file's does");

// Names tried before a write gives up: taken names are a planted few, or
// the folder refuses new files altogether.
constexpr int kCopyNameTries = 16;

// A writer looks at no more ".tmp" names than this per write, so that a
// folder filled with them costs each write a bounded time.
constexpr int kMostNamesLooked = 256;

// How long a writer keeps trying to put its copy in place while readers
// hold the file open.
constexpr DWORD kReplaceRetryMs = 2000;

// Where the crash tests stop a writer (common/test_hooks.h).
constexpr tavix::StopPoints kWriteStops = {"TAVIX_CONFIG_TEST_STOP", "copy-written"};

void FolderOf(const char* path, char (&folder)[kPathBufferSize]) {
    lstrcpynA(folder, path, sizeof folder);
    if (char* slash = std::strrchr(folder, '\\'))
        *slash = 0;
}

constexpr char kCopyAlphabet[] = "0123456789abcdefghijklmnopqrstuv";

bool InAlphabet(char c) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return c != 0 && std::strchr(kCopyAlphabet, c) != nullptr;
}

bool IsCopyName(const char* name) {
    const size_t length = std::strlen(name);
    if (length == sizeof kEarlierCopyPattern - 1 && _strnicmp(name, kEarlierCopyPattern, 8) == 0 && name[8] >= '0' &&
        name[8] <= '9' && _stricmp(name + 9, kEarlierCopyPattern + 9) == 0)
        return true;
    if (length != kCopyNameLength || _strnicmp(name, kCopyPrefix, sizeof kCopyPrefix - 1) != 0 ||
        _stricmp(name + length - (sizeof kCopySuffix - 1), kCopySuffix) != 0)
        return false;
    for (unsigned i = 0; i < kCopyRandomLength; ++i)
        if (!InAlphabet(name[sizeof kCopyPrefix - 1 + i]))
            return false;
    return true;
}

// Called under the writers' lock: every copy there is is a dead writer's.
// Folders, and files this writer may not delete, stay where they are; they
// are passed over like any taken name.
void RemoveLeftCopies(const char* folder) {
    char pattern[kPathBufferSize];
    if (std::snprintf(pattern, sizeof pattern, "%s\\*%s", folder, kCopySuffix) >= static_cast<int>(sizeof pattern))
        return;
    WIN32_FIND_DATAA found;
    tavix::UniqueFindHandle find(FindFirstFileA(pattern, &found));
    if (!find)
        return;
    int looked = 0;
    do {
        if (++looked > kMostNamesLooked)
            break;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsCopyName(found.cFileName))
            continue;
        char path[kPathBufferSize];
        std::snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(path, found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        DeleteFileA(path);
    } while (FindNextFileA(find.get(), &found));
}

// 35 bits for a copy's name from the process, the thread, the clocks and
// a count, mixed: nothing another account could lay names in wait for.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::atomic<std::uint64_t> g_copyNames{0};

void NewCopyName(const char* folder, char (&copy)[kPathBufferSize]) {
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    std::uint64_t bits = Mix(static_cast<std::uint64_t>(counter.QuadPart) ^ Mix(g_copyNames.fetch_add(1)) ^
                             (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetCurrentThreadId() ^
                             Mix((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) ^
                             reinterpret_cast<std::uintptr_t>(&counter));
    char random[kCopyRandomLength + 1] = {};
    for (unsigned i = 0; i < kCopyRandomLength; ++i, bits >>= 5)
        random[i] = kCopyAlphabet[bits & 31];
    std::snprintf(copy, sizeof copy, "%s\\%s%s%s", folder, kCopyPrefix, random, kCopySuffix);
}

bool IsPassing(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// A write tries again, for kReplaceRetryMs from its start, what fails
// because a reader has the file open: readers keep it open only for a
// moment. A program that holds it longer makes the write fail.
class HeldRetry {
public:
    // True, after a short pause, when error may be a reader's hold and there
    // is time left.
    bool Again(DWORD error) {
        if (!IsPassing(error) || GetTickCount() - start_ >= kReplaceRetryMs)
            return false;
        Sleep(pause_);
        pause_ = pause_ < 2 ? pause_ + 1 : 2;
        return true;
    }

private:
    DWORD start_ = GetTickCount();
    DWORD pause_ = 1;
};

// What a write that could not get at the file reports: another program's
// hold on it as a sharing violation, whatever error the refused call gave
// (a rename onto a file that is open says only "access denied"). Asked by
// opening it for deletion, as the rename does, while sharing everything.
DWORD HoldOr(const char* path, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return error;
    UniqueHandle probe(CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION : error;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A new file under a copy name nobody holds, with the file's bytes (none
// when there is no file yet) and its attributes (the rename keeps the
// copy's). By hand rather than CopyFile, which under Wine also asks the
// volume for its serial number, a question that costs more than the whole
// copy. False, with the reason as the last error, when no copy was made.
bool MakeCopy(const char* folder, const char* path, DWORD attributes, HeldRetry& retry, char (&copy)[kPathBufferSize]) {
    UniqueHandle from;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        for (;;) {
            from.reset(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            const DWORD error = GetLastError();
            if (from)
                break;
            // Refused reading: no right to, which no wait changes.
            if (error == ERROR_ACCESS_DENIED || !retry.Again(error))
                return Fail(HoldOr(path, error));
        }
    }
    const DWORD kept = attributes == INVALID_FILE_ATTRIBUTES
                           ? 0
                           : attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    UniqueHandle to;
    for (int tries = 0; !to; ++tries) {
        if (tries == kCopyNameTries)
            return Fail(ERROR_FILE_EXISTS);
        NewCopyName(folder, copy);
        to.reset(
            CreateFileA(copy, GENERIC_WRITE, 0, nullptr, CREATE_NEW, kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = GetLastError();
        // Taken: a file or a folder of that name, of anyone's. A refusal
        // where no name is taken is the folder's: no name would do.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (error == ERROR_ACCESS_DENIED && GetFileAttributesA(copy) != INVALID_FILE_ATTRIBUTES);
        if (!to && !taken)
            return Fail(error);
    }
    char chunk[4096];
    for (DWORD got = 1; from && got != 0;) {
        DWORD put = 0;
        if (!ReadFile(from.get(), chunk, sizeof chunk, &got, nullptr) ||
            (got != 0 && (!WriteFile(to.get(), chunk, got, &put, nullptr) || put != got))) {
            const DWORD error = GetLastError();
            to.reset();
            DeleteFileA(copy);
            return Fail(error);
        }
    }
    return true;
}

// True when the two files hold the same bytes: the profile writer left the
// copy as it was (the value was there already).
bool SameBytes(const char* a, const char* b) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    UniqueHandle x(CreateFileA(a, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    UniqueHandle y(CreateFileA(b, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER sx = {}, sy = {};
    if (!x || !y || !GetFileSizeEx(x.get(), &sx) || !GetFileSizeEx(y.get(), &sy) || sx.QuadPart != sy.QuadPart)
        return false;
    char cx[4096], cy[4096];
    for (;;) {
        DWORD gx = 0, gy = 0;
        if (!ReadFile(x.get(), cx, sizeof cx, &gx, nullptr) || !ReadFile(y.get(), cy, sizeof cy, &gy, nullptr) ||
            gx != gy || std::memcmp(cx, cy, gx) != 0)
            return false;
        if (gx == 0)
            return true;
    }
}

// Removes the copy on every way out but the one that put it in place.
class ScratchCopy {
public:
    explicit ScratchCopy(const char* path) : path_(path) {}
    ~ScratchCopy() {
        if (path_ && GetFileAttributesA(path_) != INVALID_FILE_ATTRIBUTES) {
            SetFileAttributesA(path_, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path_);
        }
    }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    void Placed() { path_ = nullptr; }

private:
    const char* path_;
};

bool FlushToDisk(const char* path) {
    UniqueHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    return file && FlushFileBuffers(file.get());
}

// The new name of the copy reaches the disk with the folder. Where the
// file system cannot flush a folder, the copy's content is on the disk
// anyway and a power cut can at worst bring back the old file.
void FlushFolder(const char* folder) {
    UniqueHandle dir(CreateFileA(folder, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (dir)
        FlushFileBuffers(dir.get());
}

// The copy carries the old file's attributes (MakeCopy gives them); its
// access list is the folder's inherited one. Where the old file had a list
// of its own, the copy gets that list too, so that the replace keeps who
// may read and write the file, unless that list lets an account other than
// the administrators and this writer's change the file: such a list is
// what another account left to keep a hold on the settings (a file made
// before the agent's first write, with rights for everyone), and the copy
// keeps the folder's. (The owner stays the writer's: only a privileged
// account can give a file away.) The list is set only when it differs:
// under Wine, setting it makes the rename that follows leave a moment
// without the file.
bool KeepSecurity(const char* path, const char* copy) {
    ACL* acl = nullptr;
    tavix::UniqueLocalMemory descriptor;
    if (GetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put())) != ERROR_SUCCESS)
        return true;  // a file system without security
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor.get(), &control, &revision))
        return true;
    if (!(control & SE_DACL_PROTECTED) && !tavix::HasEntryOfItsOwn(acl))
        return true;
    const tavix::ProcessUser self;
    if (tavix::RightsGrantedToOthers(acl, tavix::kFileChangeRights, self.sid()) != 0)
        return true;
    ACL* copyAcl = nullptr;
    tavix::UniqueLocalMemory copyDescriptor;
    if (acl &&
        GetNamedSecurityInfoA(const_cast<char*>(copy), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &copyAcl, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(copyDescriptor.put())) == ERROR_SUCCESS &&
        copyAcl && copyAcl->AclSize == acl->AclSize && std::memcmp(copyAcl, acl, acl->AclSize) == 0)
        return true;  // the same list already
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetNamedSecurityInfoA(const_cast<char*>(copy), SE_FILE_OBJECT, what, nullptr, nullptr, acl, nullptr) ==
           ERROR_SUCCESS;
}

// The copy takes the file's place in one step: a rename onto the file's
// name, which readers never find half done (ReplaceFile would hold the old
// file open while it copies its properties over, and a reader opening it
// then would be refused). A reader that has the file open without sharing
// its deletion makes the rename fail for a moment; it is tried again.
bool PutInPlace(const char* copy, const char* path, HeldRetry& retry) {
    while (!MoveFileExA(copy, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (!retry.Again(error))
            return Fail(HoldOr(path, error));
    }
    return true;
}

}  // namespace

int ReadConfigText(const ConfigKey& key, char* buffer, unsigned size) {
    char path[kPathBufferSize];
    if (BuildConfigFilePath(path) != 0) {
        if (buffer && size)
            buffer[0] = 0;
        return 0;
    }
    if (buffer == nullptr || size == 0)
        return 0;
    const CachedText cached = CachedReadText(path, key, buffer, size);
    if (cached.answered)
        return static_cast<int>(cached.count);
    return static_cast<int>(GetPrivateProfileStringA(key.section, key.key, nullptr, buffer, size, path));
}

int ReadConfigInt(const ConfigKey& key, int fallback) {
    char path[kPathBufferSize];
    if (BuildConfigFilePath(path) != 0)
        return fallback;
    int value = fallback;
    if (CachedReadInt(path, key, fallback, &value))
        return value;
    return static_cast<int>(GetPrivateProfileIntA(key.section, key.key, fallback, path));
}

BOOL WriteConfigText(const ConfigKey& key, const char* text) {
    char path[kPathBufferSize];
    if (BuildConfigFilePath(path) != 0)
        return Fail(ERROR_BAD_PATHNAME);
    char folder[kPathBufferSize];
    FolderOf(path, folder);

    ConfigWriterLock lock(folder);
    if (!lock.held())
        return Fail(GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_LOCK_VIOLATION);
    RemoveLeftCopies(folder);

    // The platform's writer refuses a read-only file and a folder of that
    // name; so does the copy, before it could replace either.
    const DWORD attributes = GetFileAttributesA(path);
    const bool fileExists = attributes != INVALID_FILE_ATTRIBUTES;
    if (fileExists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return Fail(ERROR_ACCESS_DENIED);

    HeldRetry retry;
    char copy[kPathBufferSize];
    if (!MakeCopy(folder, path, attributes, retry, copy))
        return FALSE;
    ScratchCopy copyGuard(copy);
    if (!WritePrivateProfileStringA(key.section, key.key, text, copy))
        return FALSE;
    // Lets go of the platform's cached copy of the file, where it keeps one.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, copy);
    WIN32_FILE_ATTRIBUTE_DATA written = {};
    if (!fileExists && GetFileAttributesExA(copy, GetFileExInfoStandard, &written) && written.nFileSizeLow == 0 &&
        written.nFileSizeHigh == 0)
        return TRUE;  // nothing to store: a removal from a file that is not there
    // The value is there already: the file stays as it is, on the disk and
    // for every process's copy in memory.
    if (fileExists && SameBytes(path, copy))
        return TRUE;
    tavix::StopPoint(kWriteStops, folder, "copy-written");
    if (fileExists && !KeepSecurity(path, copy))
        return FALSE;
    if (!FlushToDisk(copy))
        return FALSE;
    tavix::StopPoint(kWriteStops, folder, "copy-flushed");
    if (!PutInPlace(copy, path, retry))
        return FALSE;
    copyGuard.Placed();
    FlushFolder(folder);
    tavix::StopPoint(kWriteStops, folder, "replaced");
    ForgetConfigCopy();
    return TRUE;
}

}  // namespace tavix::config
