// Where this process finds the environment store: the rules environment.h
// documents under LOCATION, in one place for the DLL and for the tools that
// show the technician where the store is. It only works the location out:
// it creates nothing and opens no file.
#pragma once

#include <windows.h>

namespace tavix::environment {

enum class LocationProblem {
    kNone,
    kVariableTooLong,  // TAVIX_ENVIRONMENT_DIR is longer than any path
    kNoCommonAppData,  // the common application data folder is unknown
    kNotFullPath,      // TAVIX_ENVIRONMENT_DIR is a relative path
    kUnresolvable,     // the system cannot make a full path of it
    kFolderTooLong,    // the folder's full path is above ENV_MAX_DIR characters
};

struct StoreLocation {
    LocationProblem problem = LocationProblem::kNone;
    bool named = false;          // TAVIX_ENVIRONMENT_DIR named the folder
    char folder[MAX_PATH] = {};  // full path, no trailing backslash but a drive root's
    char file[MAX_PATH] = {};    // store.dat in it
};

// The copy of store.dat that accounts which may not open it read, in the
// same folder.
constexpr char kReadersCopyName[] = "readers.dat";

// The store's location for this process as it stands now; folder and file
// are set only when problem is kNone.
StoreLocation FindStoreLocation();

// A line of English for the technician; empty for kNone.
const char* LocationProblemText(LocationProblem problem);

bool IsFolder(const char* path);

// The path of the file called name in folder (at most MAX_PATH characters).
void PathInFolder(char (&out)[MAX_PATH], const char* folder, const char* name);

}  // namespace tavix::environment
