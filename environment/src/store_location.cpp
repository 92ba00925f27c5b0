/*
 * Works out where this process's store lives: TAVIX_ENVIRONMENT_DIR when it is set, else the
 * common application data folder with \Tavix\environment added. The path must be full, is resolved
 * by the system, is capped at ENV_MAX_DIR and loses trailing backslashes before store.dat is
 * joined to it. Each failure returns at once with a LocationProblem, leaving folder and file
 * empty, and LocationProblemText turns that problem into a line for the technician.
 */
#include "store_location.h"

#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "environment.h"

#define TEXT_OF(n) #n
// Two levels so that ENV_MAX_DIR is expanded before it is stringized; TEXT_OF alone would give the
// macro's name as text.
#define NUMBER_TEXT(n) TEXT_OF(n)

namespace tavix::environment {
namespace {

// "X:\..." or "\\server\share\...", either slash. A relative path would name
// another store in every working folder.
bool IsFullPath(const char* p) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    const bool drive = ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && slash(p[2]);
    return drive || (slash(p[0]) && slash(p[1]));
}

}  // namespace

StoreLocation FindStoreLocation() {
    StoreLocation where;
    char named[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", named, sizeof named);
    where.named = n > 0;
    // When the buffer is too small, the call returns the size it needs, null included, so a value
    // that fits is always below sizeof named.
    if (n >= sizeof named) {
        where.problem = LocationProblem::kVariableTooLong;
        return where;
    }
    if (n == 0) {
        // sizeof counts the suffix's null, so a 243-character folder needs 243 + 19 = 262 bytes,
        // more than MAX_PATH, and is refused.
        if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, named)) ||
            strlen(named) + sizeof "\\Tavix\\environment" > sizeof named) {
            where.problem = LocationProblem::kNoCommonAppData;
            return where;
        }
        strcat(named, "\\Tavix\\environment");
    }
    if (!IsFullPath(named)) {
        where.problem = LocationProblem::kNotFullPath;
        return where;
    }
    char full[MAX_PATH];
    const DWORD f = GetFullPathNameA(named, MAX_PATH, full, nullptr);
    if (f == 0 || f > ENV_MAX_DIR) {
        where.problem = f == 0 ? LocationProblem::kUnresolvable : LocationProblem::kFolderTooLong;
        return where;
    }
    size_t len = strlen(full);
    // Keeps a drive root's backslash ("C:\" stays, "D:\data\\" becomes "D:\data").
    while (len > 3 && full[len - 1] == '\\')
        full[--len] = 0;
    memcpy(where.folder, full, len + 1);
    PathInFolder(where.file, where.folder, "store.dat");
    return where;
}

const char* LocationProblemText(LocationProblem problem) {
    switch (problem) {
    case LocationProblem::kNone: return "";
    case LocationProblem::kVariableTooLong: return "TAVIX_ENVIRONMENT_DIR is longer than any folder's path";
    case LocationProblem::kNoCommonAppData: return "the common application data folder is unknown";
    case LocationProblem::kNotFullPath: return "TAVIX_ENVIRONMENT_DIR is not a full path";
    case LocationProblem::kUnresolvable: return "the store's folder has no full path";
    case LocationProblem::kFolderTooLong:
        return "the store's folder has a path of more than " NUMBER_TEXT(ENV_MAX_DIR) " characters";
    }
    return "";
}

bool IsFolder(const char* path) {
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void PathInFolder(char (&out)[MAX_PATH], const char* folder, const char* name) {
    const size_t len = strlen(folder);
    // A separator is added only when folder lacks one, so "C:\" gives "C:\store.dat"; snprintf
    // cuts anything longer than MAX_PATH.
    snprintf(out, sizeof out, "%s%s%s", folder, len && folder[len - 1] == '\\' ? "" : "\\", name);
}

}  // namespace tavix::environment
