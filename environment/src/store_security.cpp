#include "store_security.h"

#include <aclapi.h>
#include <string.h>

#include "no_wait_open.h"
#include "store_location.h"
#include "unique_resource.h"

namespace tavix::environment {

bool CreateFolders(char* path) {
    SecurityFor security(Guarded::kFolder);
    if (!security.valid())
        return false;
    char* p = path;
    if (p[0] == '\\' && p[1] == '\\') {  // skip \\server\share
        p = strchr(p + 2, '\\');
        if (p)
            p = strchr(p + 1, '\\');
    } else {
        p = strchr(p, '\\');  // skip the drive's root
    }
    while (p) {
        p = strchr(p + 1, '\\');
        if (p)
            *p = 0;
        if (!IsFolder(path) && !CreateDirectoryA(path, security.attributes()) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            if (p)
                *p = '\\';
            return false;
        }
        if (p)
            *p = '\\';
    }
    return IsFolder(path);
}

bool HasTrustworthySecurity(const char* path, Guarded what, PSID self) {
    UniqueLocalMemory sd;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS)
        return false;
    return IsTrustworthy(sd.get(), what, self);
}

bool ApplySecurityTo(HANDLE file, Guarded what) {
    SecurityFor security(what);
    return security.valid() &&
           SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, security.dacl(), nullptr) == ERROR_SUCCESS;
}

namespace {

// A file opened to read and change its security. Files every account may
// open: another program's oplock on one must not hold this process up.
HANDLE OpenSecurityOf(const char* path) {
    return OpenFileNoWait(path, READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          OPEN_EXISTING);
}

}  // namespace

bool ApplySecurity(const char* path, Guarded what) {
    UniqueHandle file(OpenSecurityOf(path));
    return file && ApplySecurityTo(file.get(), what);
}

bool SecureObject(const char* path, Guarded what, PSID self) {
    if (HasTrustworthySecurity(path, what, self))
        return true;
    SecurityFor security(what);
    if (!security.valid())
        return false;
    PSID owner = security.owner();
    PACL dacl = security.dacl();
    const SECURITY_INFORMATION dacl_only = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    // Taking ownership may need a privilege we do not have; the DACL alone
    // may still be enough when the owner is one of us.
    if (SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, dacl_only | OWNER_SECURITY_INFORMATION, owner,
                              nullptr, dacl, nullptr) != ERROR_SUCCESS)
        SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT, dacl_only, nullptr, nullptr, dacl, nullptr);
    return HasTrustworthySecurity(path, what, self);
}

void CloseToOthers(const char* path, PSID self) {
    // The rights that open a file in a way share modes count.
    constexpr DWORD kDataRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE | DELETE;
    UniqueHandle file(OpenSecurityOf(path));
    UniqueLocalMemory sd;
    ACL* dacl = nullptr;
    if (!file || GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                 nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS)
        return;
    if (RightsGrantedToOthers(dacl, kDataRights, self))
        ApplySecurityTo(file.get(), Guarded::kStore);
}

}  // namespace tavix::environment
