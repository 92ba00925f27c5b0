#include "config_file.h"

#include "config_cache.h"
#include "config_lock.h"
#include "host_directory.h"
#include "../../common/object_security.h"
#include "../../common/test_hooks.h"
#include "../../common/unique_resource.h"

#include <aclapi.h>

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

// The copies a write works on: "NetbarCf0.tmp" to "NetbarCf9.tmp". A name
// no longer than "NetbarCfg.ini" fits wherever the file's path fits, and
// nothing takes a ".tmp" file for the settings. A copy left by a killed
// writer is removed by the next one; ten names leave room for copies that
// another program holds open, and no more can ever pile up.
constexpr char kCopyPattern[] = "NetbarCf?.tmp";
constexpr unsigned kCopyNameLength = sizeof kCopyPattern - 1;
constexpr int kCopySlots = 10;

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

bool IsCopyName(const char* name) {
    return std::strlen(name) == kCopyNameLength && _strnicmp(name, kCopyPattern, 8) == 0 && name[8] >= '0' &&
           name[8] <= '9' && _stricmp(name + 9, kCopyPattern + 9) == 0;
}

// Called under the writers' lock: every copy there is is a dead writer's.
void RemoveLeftCopies(const char* folder) {
    char pattern[kPathBufferSize];
    if (std::snprintf(pattern, sizeof pattern, "%s\\%s", folder, kCopyPattern) >= static_cast<int>(sizeof pattern))
        return;
    WIN32_FIND_DATAA found;
    tavix::UniqueFindHandle find(FindFirstFileA(pattern, &found));
    if (!find)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsCopyName(found.cFileName))
            continue;
        char path[kPathBufferSize];
        std::snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(path, found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        DeleteFileA(path);
    } while (FindNextFileA(find.get(), &found));
}

// The file's bytes into a new file of the name copy, with the file's own
// attributes (the rename keeps the copy's). By hand rather than CopyFile,
// which under Wine also asks the volume for its serial number, a question
// that costs more than the whole copy.
bool CopyBytes(const char* path, const char* copy, DWORD attributes, DWORD* error) {
    UniqueHandle from(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!from) {
        *error = GetLastError();
        return false;
    }
    const DWORD kept = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    UniqueHandle to(
        CreateFileA(copy, GENERIC_WRITE, 0, nullptr, CREATE_NEW, kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!to) {
        *error = GetLastError();
        return false;
    }
    char chunk[4096];
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(from.get(), chunk, sizeof chunk, &got, nullptr) ||
            (got != 0 && (!WriteFile(to.get(), chunk, got, &put, nullptr) || put != got))) {
            *error = GetLastError();
            to.reset();
            DeleteFileA(copy);
            return false;
        }
        if (got == 0)
            return true;
    }
}

// A copy of the file under a free copy name (just the name when there is
// no file yet: the profile writer then makes it).
bool MakeCopy(const char* folder, const char* path, DWORD attributes, char (&copy)[kPathBufferSize]) {
    const bool fileExists = attributes != INVALID_FILE_ATTRIBUTES;
    for (int slot = 0; slot < kCopySlots; ++slot) {
        std::snprintf(copy, sizeof copy, "%s\\%.8s%d%s", folder, kCopyPattern, slot, kCopyPattern + 9);
        if (!fileExists) {
            if (GetFileAttributesA(copy) == INVALID_FILE_ATTRIBUTES)
                return true;
            continue;
        }
        DWORD error = ERROR_SUCCESS;
        if (CopyBytes(path, copy, attributes, &error))
            return true;
        // Taken: a copy that another program holds open.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_SHARING_VIOLATION &&
            error != ERROR_ACCESS_DENIED) {
            SetLastError(error);
            return false;
        }
    }
    return false;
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

bool IsPassing(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// The copy carries the old file's attributes (CopyBytes gives them); its
// access list is the folder's inherited one. Where the old file had a list
// of its own, the copy gets that list too, so that the replace keeps who
// may read and write the file. (The owner stays the writer's: only a
// privileged account can give a file away.) The list is set only when it
// differs: under Wine, setting it makes the rename that follows leave a
// moment without the file.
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
bool PutInPlace(const char* copy, const char* path) {
    const DWORD start = GetTickCount();
    DWORD pause = 1;
    while (!MoveFileExA(copy, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (!IsPassing(error) || GetTickCount() - start >= kReplaceRetryMs) {
            SetLastError(error);
            return false;
        }
        // Readers keep the file open only for a moment: look again soon.
        Sleep(pause);
        pause = pause < 2 ? pause + 1 : 2;
    }
    return true;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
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

    char copy[kPathBufferSize];
    if (!MakeCopy(folder, path, attributes, copy))
        return FALSE;
    ScratchCopy copyGuard(copy);
    if (!WritePrivateProfileStringA(key.section, key.key, text, copy))
        return FALSE;
    // Lets go of the platform's cached copy of the file, where it keeps one.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, copy);
    if (GetFileAttributesA(copy) == INVALID_FILE_ATTRIBUTES)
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
    if (!PutInPlace(copy, path))
        return FALSE;
    copyGuard.Placed();
    FlushFolder(folder);
    tavix::StopPoint(kWriteStops, folder, "replaced");
    ForgetConfigCopy();
    return TRUE;
}

}  // namespace tavix::config
