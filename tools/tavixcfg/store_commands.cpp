// The store's commands reach environment.dll beside the program by ordinal,
// as the library does; the library itself has no export that removes or
// lists keys.
#include "store_commands.h"

#include "cli.h"
#include "settings.h"
#include "text.h"

#include "environment.h"
#include "unique_resource.h"

#include <windows.h>

#include <cstring>

namespace tavixcfg {

const char kStoreUsage[] =
    "       tavixcfg unset NAME\n"
    "       tavixcfg store keys\n"
    "       tavixcfg store remove KEY\n"
    "       tavixcfg store open KEY | NAME\n"
    "       tavixcfg store close KEY | NAME\n";

namespace {

// environment.dll from the folder of this program, opened for the scope.
class EnvironmentDll {
public:
    EnvironmentDll() : module_(Load()) {
        if (!module_)
            return;
        open_ = reinterpret_cast<int(__cdecl*)()>(Entry(1));
        close_ = reinterpret_cast<int(__cdecl*)()>(Entry(2));
        remove_ = reinterpret_cast<int(__cdecl*)(const char*)>(Entry(5));
        keys_ = reinterpret_cast<int(__cdecl*)(unsigned*, char*, unsigned)>(Entry(7));
        set_open_ = reinterpret_cast<int(__cdecl*)(const char*, int)>(Entry(8));
        is_open_ = reinterpret_cast<int(__cdecl*)(const char*)>(Entry(9));
        if (open_ && close_ && remove_ && keys_ && set_open_ && is_open_)
            opened_ = open_() != ENV_FAILED;
    }
    ~EnvironmentDll() {
        if (opened_)
            close_();
    }
    EnvironmentDll(const EnvironmentDll&) = delete;
    EnvironmentDll& operator=(const EnvironmentDll&) = delete;

    bool usable() const { return opened_; }
    int Remove(const std::string& key) const { return remove_(key.c_str()); }
    int SetOpen(const std::string& key, bool open) const { return set_open_(key.c_str(), open ? 1 : 0); }
    bool IsOpen(const std::string& key) const { return is_open_(key.c_str()) == 1; }
    // ENV_OK with the next key, ENV_NOT_FOUND at the end.
    int NextKey(unsigned* cursor, std::string* key) const {
        char buffer[ENV_MAX_KEY + 1];
        const int r = keys_(cursor, buffer, sizeof buffer);
        if (r == ENV_OK)
            *key = buffer;
        return r;
    }

private:
    static HMODULE Load() {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        char* slash = n && n < sizeof path ? std::strrchr(path, '\\') : nullptr;
        if (!slash || static_cast<size_t>(slash - path) + sizeof "\\environment.dll" > sizeof path)
            return nullptr;
        std::strcpy(slash, "\\environment.dll");
        return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    FARPROC Entry(int ordinal) const { return GetProcAddress(module_.get(), MAKEINTRESOURCEA(ordinal)); }

    tavix::UniqueModule module_;
    int(__cdecl* open_)() = nullptr;
    int(__cdecl* close_)() = nullptr;
    int(__cdecl* remove_)(const char*) = nullptr;
    int(__cdecl* keys_)(unsigned*, char*, unsigned) = nullptr;
    int(__cdecl* set_open_)(const char*, int) = nullptr;
    int(__cdecl* is_open_)(const char*) = nullptr;
    bool opened_ = false;
};

int StoreUnusable() {
    return Fail(kFailed,
                "the environment store cannot be used (environment.dll beside tavixcfg, "
                "and the store's folder)");
}

// The environment-store setting kept under key; nullptr for a key no setting names.
const Setting* SettingOfKey(const std::string& key) {
    for (int i = 0; i < kSettingCount; ++i)
        if (kSettings[i].store == Store::EnvStore && kSettings[i].key == key)
            return &kSettings[i];
    return nullptr;
}

int RemoveResult(int result, const std::string& what) {
    if (result == ENV_OK || result == ENV_NOT_FOUND)
        return kOk;
    return Fail(kFailed, "removing " + what + " from the environment store failed: result " + std::to_string(result) +
                             (result == ENV_FAILED ? " (only the Administrators and LocalSystem may change it)"
                                                   : " (try again)"));
}

int Unset(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return Fail(kBadInput, "unset takes one NAME");
    const Setting* s = FindSetting(args[0]);
    if (!s)
        return Fail(kBadInput, "unknown name '" + args[0] + "' (tavixcfg help lists the names)");
    if (s->store != Store::EnvStore)
        return Fail(kBadInput, std::string(s->name) + " is not kept in the environment store; unset takes " +
                                   "the names whose STORE is env store");
    const EnvironmentDll store;
    if (!store.usable())
        return StoreUnusable();
    const std::string key = s->key;
    const int result = store.Remove(key);
    const int status = RemoveResult(result, key);
    if (status == kOk)
        WriteOut(std::string(s->name) + " = default (" + key + (result == ENV_OK ? " removed" : " was not stored") +
                 ")\n");
    return status;
}

int Keys(const EnvironmentDll& store) {
    std::string out;
    unsigned cursor = 0;
    std::string key;
    while (store.NextKey(&cursor, &key) == ENV_OK) {
        const Setting* s = SettingOfKey(key);
        out +=
            Printable(key) + "  " + (s ? s->name : "-") + (store.IsOpen(key) ? "  open to every account" : "") + "\n";
    }
    WriteOut(out);
    return kOk;
}

int StoreCommand(const std::vector<std::string>& args) {
    if (args.empty())
        return Fail(kBadInput, "store needs keys or remove KEY");
    if (SameWord(args[0], "keys")) {
        if (args.size() != 1)
            return Fail(kBadInput, "store keys takes nothing more");
        const EnvironmentDll store;
        return store.usable() ? Keys(store) : StoreUnusable();
    }
    if (SameWord(args[0], "remove")) {
        if (args.size() != 2)
            return Fail(kBadInput, "store remove takes one KEY");
        const std::string& key = args[1];
        if (key.empty() || key.size() > ENV_MAX_KEY)
            return Fail(kBadInput, "a key has 1 to " + std::to_string(ENV_MAX_KEY) + " bytes");
        const EnvironmentDll store;
        if (!store.usable())
            return StoreUnusable();
        const int result = store.Remove(key);
        if (result == ENV_NOT_FOUND)
            return Fail(kBadInput, "no key '" + Printable(key) + "' in the store");
        const int status = RemoveResult(result, key);
        if (status == kOk)
            WriteOut(Printable(key) + " removed\n");
        return status;
    }
    if (SameWord(args[0], "open") || SameWord(args[0], "close")) {
        const bool open = SameWord(args[0], "open");
        if (args.size() != 2)
            return Fail(kBadInput, std::string("store ") + (open ? "open" : "close") + " takes one KEY");
        // A setting's name stands for its key; anything else is the key itself.
        const Setting* s = FindSetting(args[1]);
        const std::string key = s && s->store == Store::EnvStore ? std::string(s->key) : args[1];
        if (key.empty() || key.size() > ENV_MAX_KEY)
            return Fail(kBadInput, "a key has 1 to " + std::to_string(ENV_MAX_KEY) + " bytes");
        const EnvironmentDll store;
        if (!store.usable())
            return StoreUnusable();
        const int result = store.SetOpen(key, open);
        if (result != ENV_OK)
            return Fail(kFailed, std::string(open ? "opening " : "closing ") + Printable(key) + " failed: result " +
                                     std::to_string(result) +
                                     (result == ENV_FAILED ? " (only the Administrators and LocalSystem may)" : ""));
        WriteOut(Printable(key) + (open ? " is open: every account may write it\n"
                                        : " is closed: only the Administrators and LocalSystem may write it\n"));
        return kOk;
    }
    return Fail(kBadInput, "unknown store command '" + args[0] + "' (keys, remove, open, close)");
}

}  // namespace

int RunStoreCommand(const std::vector<std::string>& args) {
    if (args.empty())
        return -1;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (SameWord(args[0], "unset"))
        return Unset(rest);
    if (SameWord(args[0], "store"))
        return StoreCommand(rest);
    return -1;
}

}  // namespace tavixcfg
