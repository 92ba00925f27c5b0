#include "store_location.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

namespace tavixcfg {

std::string DocumentedStoreFolder() {
    char dir[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", dir, sizeof dir);
    if (n >= sizeof dir)
        return {};
    if (n == 0) {
        if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, dir)))
            return {};
        std::strncat(dir, "\\Tavix\\environment", sizeof dir - std::strlen(dir) - 1);
    }
    char full[MAX_PATH] = {};
    const DWORD f = GetFullPathNameA(dir, sizeof full, full, nullptr);
    if (f == 0 || f >= sizeof full)
        return {};
    std::string folder = full;
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

}  // namespace tavixcfg
