// Opening a file that other accounts may open too, without ever waiting on
// them. Any account that may open a file may also take an oplock (or a
// lease) on it while nobody else has it open; a later open that breaks it
// waits until the holder acknowledges or lets go, for as long as that
// program likes. The agent's processes open the store's shared files with
// this instead of CreateFileA.
#pragma once

#include <windows.h>

namespace tavix {

// CreateFileA for OPEN_EXISTING, OPEN_ALWAYS and CREATE_NEW
// (FILE_ATTRIBUTE_NORMAL, synchronous I/O), made with NtCreateFile so that
// an open that would break another program's oplock fails at once with
// ERROR_SHARING_VIOLATION, as when that program held the file sharing
// nothing. `options`: more NtCreateFile options (FILE_OPEN_REPARSE_POINT).
// A full path; INVALID_HANDLE_VALUE and GetLastError() on failure.
HANDLE OpenFileNoWait(const char* path, DWORD access, DWORD share, DWORD disposition, SECURITY_ATTRIBUTES* sa = nullptr,
                      DWORD options = 0);

// DeleteFileA of a file, and MoveFileExA without replacing of a file or a
// folder, made the same way: another program's oplock on it fails the call
// at once with ERROR_SHARING_VIOLATION. A link is deleted or renamed
// itself, not what it leads to. Full paths.
bool DeleteFileNoWait(const char* path);
bool RenameNoWait(const char* from, const char* to);

}  // namespace tavix
