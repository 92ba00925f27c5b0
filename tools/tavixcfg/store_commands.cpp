// The store's commands reach environment.dll beside the program by ordinal,
// as the library does; the library itself has no export that removes or
// lists keys.
#include "store_commands.h"

#include "cli.h"
#include "libraries.h"
#include "messages/messages.h"
#include "settings.h"
#include "store_damage.h"
#include "text.h"

#include "environment.h"
#include "unique_resource.h"

#include <windows.h>

#include <cstring>

namespace tavixcfg {

// Each line is indented alike and ends in a newline, one per form of the unset and store commands.
const char kStoreUsage[] =
    "       tavixcfg unset NAME\n"
    "       tavixcfg store keys\n"
    "       tavixcfg store remove KEY\n"
    "       tavixcfg store open KEY | NAME\n"
    "       tavixcfg store close KEY | NAME\n"
    "       tavixcfg store acknowledge\n";

namespace {

// environment.dll of the program's folder, opened for the scope.
class EnvironmentDll {
public:
    // With no module, every entry stays nullptr and opened_ stays false, so usable() reports false
    // and no call goes through a null pointer.
    EnvironmentDll() : module_(EnvironmentLibrary().module) {
        if (!module_)
            return;
        open_ = reinterpret_cast<int(__cdecl*)()>(Entry(1));
        close_ = reinterpret_cast<int(__cdecl*)()>(Entry(2));
        read_ = reinterpret_cast<int(__cdecl*)(const char*, void*, unsigned*)>(Entry(4));
        remove_ = reinterpret_cast<int(__cdecl*)(const char*)>(Entry(5));
        keys_ = reinterpret_cast<int(__cdecl*)(unsigned*, char*, unsigned)>(Entry(7));
        set_open_ = reinterpret_cast<int(__cdecl*)(const char*, int)>(Entry(8));
        is_open_ = reinterpret_cast<int(__cdecl*)(const char*)>(Entry(9));
        // The store is opened only when all seven ordinals resolve; if any is missing, opened_
        // stays false and every command refuses through StoreUnusable.
        if (open_ && close_ && read_ && remove_ && keys_ && set_open_ && is_open_)
            opened_ = open_() != ENV_FAILED;
    }
    // Closes only after open_ succeeded, so each successful open is paired with exactly one close
    // at the end of the scope.
    ~EnvironmentDll() {
        if (opened_)
            close_();
    }
    // A copy would run the destructor twice and close the store twice, so copying is deleted.
    EnvironmentDll(const EnvironmentDll&) = delete;
    EnvironmentDll& operator=(const EnvironmentDll&) = delete;

    bool usable() const { return opened_; }
    int Remove(const std::string& key) const { return remove_(key.c_str()); }
    int SetOpen(const std::string& key, bool open) const { return set_open_(key.c_str(), open ? 1 : 0); }
    // Only a result of exactly 1 counts as open; any other value, error codes included, reads as
    // not open.
    bool IsOpen(const std::string& key) const { return is_open_(key.c_str()) == 1; }
    // The value under key failed its checks and reads as lost.
    bool IsLost(const std::string& key) const {
        // No buffer and a zero length are passed and the length is ignored afterwards, so only the
        // return code decides: ENV_CORRUPT means lost.
        unsigned length = 0;
        return read_(key.c_str(), nullptr, &length) == ENV_CORRUPT;
    }
    // ENV_OK with the next key, ENV_NOT_FOUND at the end.
    int NextKey(unsigned* cursor, std::string* key) const {
        // One byte larger than ENV_MAX_KEY, so a key of full length still has room for its
        // terminator.
        char buffer[ENV_MAX_KEY + 1];
        // The caller keeps cursor between calls, starting from 0. *key is written only on ENV_OK,
        // so any other result leaves it as it was.
        const int r = keys_(cursor, buffer, sizeof buffer);
        if (r == ENV_OK)
            *key = buffer;
        return r;
    }

private:
    // MAKEINTRESOURCEA passes the ordinal as the name, so GetProcAddress looks the entry up by
    // number; a missing entry gives nullptr.
    FARPROC Entry(int ordinal) const { return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)); }

    HMODULE module_;  // loaded for the whole run
    int(__cdecl* open_)() = nullptr;
    int(__cdecl* close_)() = nullptr;
    int(__cdecl* read_)(const char*, void*, unsigned*) = nullptr;
    int(__cdecl* remove_)(const char*) = nullptr;
    int(__cdecl* keys_)(unsigned*, char*, unsigned) = nullptr;
    int(__cdecl* set_open_)(const char*, int) = nullptr;
    int(__cdecl* is_open_)(const char*) = nullptr;
    bool opened_ = false;
};

// ANSI text of the system (keys, names typed) for a UTF-8 message.
std::string U(const std::string& ansi) { return AnsiToUtf8(Printable(ansi)); }

// Formats message id with args and returns what Fail returns for status.
int Refuse(int status, unsigned id, std::initializer_list<std::string> args = {}) {
    return Fail(status, Text(id, args));
}

// The loader's own problem, when there is one, is reported first; the general message about the
// store always follows.
int StoreUnusable() {
    const std::string problem = LibraryProblem(EnvironmentLibrary());
    if (!problem.empty())
        Fail(kFailed, problem);
    return Refuse(kFailed, MSG_STORE_UNUSABLE);
}

// The environment-store setting kept under key; nullptr for a key no setting names.
const Setting* SettingOfKey(const std::string& key) {
    // Only environment-store rows are matched, so a config-file key with the same text is never
    // reported.
    for (int i = 0; i < kSettingCount; ++i)
        if (kSettings[i].store == Store::EnvStore && kSettings[i].key == key)
            return &kSettings[i];
    return nullptr;
}

// A key that is not there counts as removed, so unsetting twice still succeeds. ENV_FAILED gets
// its own message; any other code gets the retry message. Both messages carry the code.
int RemoveResult(int result, const std::string& what) {
    if (result == ENV_OK || result == ENV_NOT_FOUND)
        return kOk;
    return Refuse(kFailed, result == ENV_FAILED ? MSG_REMOVE_FAILED : MSG_REMOVE_FAILED_RETRY,
                  {U(what), std::to_string(result)});
}

// The checks run from cheapest to dearest: argument count, known name, environment-store setting,
// and only then the store is opened.
int Unset(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return Refuse(kBadInput, MSG_UNSET_ARGUMENTS);
    const Setting* s = FindSetting(args[0]);
    if (!s)
        return Refuse(kBadInput, MSG_STORE_UNKNOWN_NAME, {U(args[0])});
    if (s->store != Store::EnvStore)
        return Refuse(kBadInput, MSG_UNSET_NOT_ENV, {s->name});
    const EnvironmentDll store;
    if (!store.usable())
        return StoreUnusable();
    const std::string key = s->key;
    const int result = store.Remove(key);
    const int status = RemoveResult(result, key);
    // Here result is ENV_OK or ENV_NOT_FOUND, which picks between "removed" and "was not stored".
    if (status == kOk)
        Say(Text(result == ENV_OK ? MSG_UNSET_REMOVED : MSG_UNSET_NOT_STORED, {s->name, U(key)}) + "\n");
    return status;
}

// Walks the keys until NextKey returns anything but ENV_OK, so an error ends the list just as
// ENV_NOT_FOUND does and still returns kOk. Each line holds the key, the setting name or "-", and
// the open and lost marks. The lines are gathered and said once.
int Keys(const EnvironmentDll& store) {
    std::string out;
    unsigned cursor = 0;
    std::string key;
    while (store.NextKey(&cursor, &key) == ENV_OK) {
        const Setting* s = SettingOfKey(key);
        out += U(key) + "  " + (s ? s->name : "-") + (store.IsOpen(key) ? "  " + Text(MSG_KEYS_OPEN_MARK) : "") +
               (store.IsLost(key) ? "  " + Text(MSG_KEYS_LOST_MARK) : "") + "\n";
    }
    Say(out);
    return kOk;
}

// A setting's name stands for its key; anything else is the key itself.
std::string KeyOf(const std::string& given) {
    // Example: the name of an environment-store setting becomes its key. The name of a config-file
    // setting, or any other word, is used as the key itself.
    const Setting* s = FindSetting(given);
    return s && s->store == Store::EnvStore ? std::string(s->key) : given;
}

// A key must be 1 to ENV_MAX_KEY bytes long; it is checked before the store is opened.
bool KeyLengthFits(const std::string& key) { return !key.empty() && key.size() <= ENV_MAX_KEY; }

int StoreCommand(const std::vector<std::string>& args) {
    if (args.empty())
        return Refuse(kBadInput, MSG_STORE_NEEDS);
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (SameWord(args[0], "acknowledge"))
        return AcknowledgeDamage(rest);
    if (SameWord(args[0], "keys")) {
        if (!rest.empty())
            return Refuse(kBadInput, MSG_STORE_NOTHING_MORE, {"keys"});
        const EnvironmentDll store;
        return store.usable() ? Keys(store) : StoreUnusable();
    }
    if (SameWord(args[0], "remove")) {
        if (rest.size() != 1)
            return Refuse(kBadInput, MSG_STORE_ONE_KEY, {"remove"});
        const std::string& key = rest[0];
        if (!KeyLengthFits(key))
            return Refuse(kBadInput, MSG_KEY_LENGTH, {std::to_string(ENV_MAX_KEY)});
        const EnvironmentDll store;
        if (!store.usable())
            return StoreUnusable();
        const int result = store.Remove(key);
        // Unlike unset, removing a key that is not there is bad input, since the user named that
        // exact key.
        if (result == ENV_NOT_FOUND)
            return Refuse(kBadInput, MSG_NO_SUCH_KEY, {U(key)});
        const int status = RemoveResult(result, key);
        if (status == kOk)
            Say(Text(MSG_KEY_REMOVED, {U(key)}) + "\n");
        return status;
    }
    if (SameWord(args[0], "open") || SameWord(args[0], "close")) {
        const bool open = SameWord(args[0], "open");
        if (rest.size() != 1)
            return Refuse(kBadInput, MSG_STORE_ONE_KEY, {open ? "open" : "close"});
        const std::string key = KeyOf(rest[0]);
        if (!KeyLengthFits(key))
            return Refuse(kBadInput, MSG_KEY_LENGTH, {std::to_string(ENV_MAX_KEY)});
        const EnvironmentDll store;
        if (!store.usable())
            return StoreUnusable();
        const int result = store.SetOpen(key, open);
        if (result != ENV_OK) {
            // ENV_FAILED selects the _ADMIN variant of the message; any other code selects the
            // plain one. Both carry the key and the code.
            const unsigned id = result == ENV_FAILED ? (open ? MSG_OPEN_FAILED_ADMIN : MSG_CLOSE_FAILED_ADMIN)
                                                     : (open ? MSG_OPEN_FAILED : MSG_CLOSE_FAILED);
            return Refuse(kFailed, id, {U(key), std::to_string(result)});
        }
        Say(Text(open ? MSG_KEY_OPENED : MSG_KEY_CLOSED, {U(key)}) + "\n");
        return kOk;
    }
    return Refuse(kBadInput, MSG_STORE_UNKNOWN_COMMAND, {U(args[0])});
}

}  // namespace

// Returns -1 for no arguments or a first word other than unset or store. Otherwise the rest of the
// arguments, without that word, go to Unset or StoreCommand, and their status is returned.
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
