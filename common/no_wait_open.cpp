#include "no_wait_open.h"

#include <winternl.h>

#include "unique_resource.h"

namespace tavix {
namespace {

// From ntstatus.h, which clashes with windows.h when included after it.
// Success: the handle is open, and the oplock it broke is still held.
constexpr NTSTATUS kOplockBreakInProgress = 0x00000108;
constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kUnsuccessful = static_cast<NTSTATUS>(0xC0000001);

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

bool DispositionOf(DWORD win32, ULONG* nt) {
    switch (win32) {
    case OPEN_EXISTING: *nt = FILE_OPEN; return true;
    case OPEN_ALWAYS: *nt = FILE_OPEN_IF; return true;
    case CREATE_NEW: *nt = FILE_CREATE; return true;
    default: return false;
    }
}

// A path as long as CreateFileA takes, converted behind room for the
// longest prefix, \??\UNC\.
constexpr int kLongestPrefix = 8;
using NtPathText = wchar_t[kLongestPrefix + MAX_PATH];

// The NT name CreateFileA would open for a full path: device paths (\\?\...,
// \\.\...) pass through, UNC paths (\\server\share) go under \??\UNC, drive
// paths under \??.
bool NtPathOf(const char* path, NtPathText& text, UNICODE_STRING* name) {
    wchar_t* const converted = text + kLongestPrefix;
    // The code page CreateFileA converts with.
    if (!MultiByteToWideChar(AreFileApisANSI() ? CP_ACP : CP_OEMCP, 0, path, -1, converted, MAX_PATH)) {
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const wchar_t* rest = converted;
    const wchar_t* prefix = L"\\??\\";
    if (StartsWith(rest, L"\\\\?\\") || StartsWith(rest, L"\\\\.\\"))
        rest += 4;
    else if (StartsWith(rest, L"\\\\"))
        rest += 2, prefix = L"\\??\\UNC\\";
    wchar_t* at = text;
    while (*prefix)
        *at++ = *prefix++;
    while (*rest)
        *at++ = *rest++;
    *at = 0;
    name->Buffer = text;
    name->Length = name->MaximumLength = static_cast<USHORT>((at - text) * sizeof(wchar_t));
    return true;
}

// NtCreateFile on path's NT name, never waiting on another program's
// oplock: an open that would is answered as a hold that shares nothing
// (ERROR_SHARING_VIOLATION). *status and *information: NtCreateFile's, for
// a caller that answers as a particular Win32 call does.
HANDLE CreateNoWait(const char* path, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
                    SECURITY_ATTRIBUTES* sa, NTSTATUS* status, ULONG_PTR* information) {
    NtPathText name_text;
    UNICODE_STRING name;
    *status = kUnsuccessful;
    if (!NtPathOf(path, name_text, &name))
        return INVALID_HANDLE_VALUE;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | (sa && sa->bInheritHandle ? OBJ_INHERIT : 0),
                               nullptr, sa ? sa->lpSecurityDescriptor : nullptr);
    IO_STATUS_BLOCK io = {};
    UniqueHandle file;
    // FILE_COMPLETE_IF_OPLOCKED: an open that breaks another program's
    // oplock returns at once instead of waiting until that program answers.
    *status = NtCreateFile(file.put(), access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                           FILE_ATTRIBUTE_NORMAL, share, disposition,
                           options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_COMPLETE_IF_OPLOCKED, nullptr, 0);
    *information = io.Information;
    if (*status == kOplockBreakInProgress) {
        // Every later use of the handle could wait on that program: the
        // file counts as held, which every caller already handles.
        file.reset();
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (!NT_SUCCESS(*status)) {
        SetLastError(RtlNtStatusToDosError(*status));
        return INVALID_HANDLE_VALUE;
    }
    return file.release();
}

// path opened to be deleted or renamed, whether a file or a folder, a link
// as itself.
HANDLE OpenForChange(const char* path) {
    NTSTATUS status;
    ULONG_PTR information;
    return CreateNoWait(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        FILE_OPEN_REPARSE_POINT, nullptr, &status, &information);
}

bool SetInformation(HANDLE file, void* info, ULONG size, FILE_INFORMATION_CLASS what) {
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = NtSetInformationFile(file, &io, info, size, what);
    if (!NT_SUCCESS(status))
        SetLastError(RtlNtStatusToDosError(status));
    return NT_SUCCESS(status);
}

}  // namespace

HANDLE OpenFileNoWait(const char* path, DWORD access, DWORD share, DWORD disposition, SECURITY_ATTRIBUTES* sa,
                      DWORD options) {
    ULONG nt_disposition;
    if (!DispositionOf(disposition, &nt_disposition)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    NTSTATUS status;
    ULONG_PTR information;
    UniqueHandle file(CreateNoWait(path, access, share, nt_disposition, options | FILE_NON_DIRECTORY_FILE, sa, &status,
                                   &information));
    if (!file) {
        // As CreateFileA: a CREATE_NEW whose file exists says just that.
        if (status == kObjectNameCollision && disposition == CREATE_NEW)
            SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(disposition == OPEN_ALWAYS && information == FILE_OPENED ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return file.release();
}

bool DeleteFileNoWait(const char* path) {
    UniqueHandle file(OpenForChange(path));
    BOOLEAN remove = TRUE;  // FILE_DISPOSITION_INFORMATION
    return file && SetInformation(file.get(), &remove, sizeof remove, FileDispositionInformation);
}

bool RenameNoWait(const char* from, const char* to) {
    // FILE_RENAME_INFORMATION with the new name as a full NT path.
    struct {
        BOOLEAN replace_if_exists;
        HANDLE root_directory;
        ULONG name_length;
        NtPathText name;
    } rename = {};
    UNICODE_STRING target;
    if (!NtPathOf(to, rename.name, &target))
        return false;
    rename.name_length = target.Length;
    UniqueHandle file(OpenForChange(from));
    return file && SetInformation(file.get(), &rename, sizeof rename, FileRenameInformation);
}

}  // namespace tavix
