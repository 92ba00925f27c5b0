// tavixcfg: shows and changes the settings of the agent whose folder it runs
// from, or of the agent in --folder DIR. The library's host directory is the
// folder of the running program, so a copy of tavixcfg.exe beside an agent's
// TavixConfigSet.dll sees that agent's NetbarCfg.ini, and the environment
// store every agent shares.
//
// Exit status: 0 done; 1 a store or file refused a write (the message has
// the result), or doctor found a fault; 2 bad input, and then nothing was
// written.
#include "check.h"
#include "cli.h"
#include "folder.h"
#include "libraries.h"
#include "messages/messages.h"
#include "reader.h"
#include "setting_commands.h"
#include "tcs_version.h"
#include "settings.h"
#include "store_commands.h"
#include "text.h"
#include "unique_resource.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace tavixcfg {
namespace {

// The file and product versions of the library in use, from its resources.
int Version(const std::vector<std::string>& args) {
    if (!args.empty())
        return Fail(kBadInput, Text(MSG_VERSION_TAKES_NONE, {AnsiToUtf8(args[0])}));
    HMODULE library = ConfigLibrary().module;
    if (!library) {
        Say(Text(MSG_VERSION_NO_LIBRARY, {TCS_FILE_VERSION_TEXT, LibraryProblem(ConfigLibrary())}) + "\n");
        return kFailed;
    }
    char path[MAX_PATH] = {};
    if (library && GetModuleFileNameA(library, path, sizeof path) > 0) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
        std::vector<char> info(size ? size : 1);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (size && GetFileVersionInfoA(path, 0, size, info.data()) &&
            VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
            auto text = [](DWORD high, DWORD low) {
                return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
                       std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
            };
            Say(Text(MSG_VERSION_LINE, {text(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
                                        text(fixed->dwFileVersionMS, fixed->dwFileVersionLS), AnsiToUtf8(path)}));
            return kOk;
        }
    }
    return Fail(kFailed, Text(MSG_VERSION_UNREADABLE));
}

// The commands, as a mistyped one is compared with them.
const char* const kCommands[] = {"show", "get", "set", "unset", "export", "apply", "doctor", "store", "help"};

int UnknownCommand(const std::string& command) {
    return Fail(kBadInput,
                UnknownWordMessage(command, std::vector<std::string>(std::begin(kCommands), std::end(kCommands)),
                                   MSG_UNKNOWN_COMMAND, MSG_UNKNOWN_COMMAND_SUGGEST));
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        SayErr(Usage());
        return kBadInput;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const char* word : {"help", "--help", "-h", "/?", "-?", "/help"})
        if (SameWord(command, word))
            return Help(rest);
    if (SameWord(command, "--version") || SameWord(command, "/version"))
        return Version(rest);
    for (const char* word : {"show", "get", "set", "export", "apply"})
        if (SameWord(command, word) && !ConfigLibraryServes())
            return kFailed;
    if (SameWord(command, "show"))
        return Show(rest);
    if (SameWord(command, "get"))
        return Get(rest);
    if (SameWord(command, "set"))
        return Set(rest);
    if (SameWord(command, "export"))
        return Export(rest);
    if (SameWord(command, "apply"))
        return Apply(rest);
    if (SameWord(command, "doctor"))
        return Doctor(rest);
    const int store = RunStoreCommand(args);
    if (store >= 0)
        return store;
    return UnknownCommand(command);
}

// What the command line says before the command: the options that may
// stand anywhere on it, and the rest.
struct CommandLine {
    std::vector<std::wstring> args;
    bool hasLanguage = false;
    std::string language;  // --lang's word
    bool hasFolder = false;
    std::wstring folder;
};

// Takes --lang WORD and --folder DIR (or --lang=WORD, --folder=DIR) out of
// the arguments, wherever they stand.
int TakeOptions(std::vector<std::wstring> wide, CommandLine* line) {
    struct Option {
        const wchar_t* name;
        bool* given;
        std::wstring value;
    };
    Option options[] = {{L"--lang", &line->hasLanguage, {}}, {L"--folder", &line->hasFolder, {}}};
    for (size_t i = 0; i < wide.size(); ++i) {
        Option* matched = nullptr;
        std::wstring value;
        bool inline_value = false;
        for (Option& o : options) {
            const std::wstring name = o.name;
            const std::wstring& a = wide[i];
            if (CompareStringOrdinal(a.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) {
                matched = &o;
            } else if (a.size() > name.size() && a[name.size()] == L'=' &&
                       CompareStringOrdinal(a.c_str(), static_cast<int>(name.size()), name.c_str(), -1, TRUE) ==
                           CSTR_EQUAL) {
                matched = &o;
                value = a.substr(name.size() + 1);
                inline_value = true;
            }
        }
        if (!matched) {
            line->args.push_back(wide[i]);
            continue;
        }
        const std::string optionName = WideToUtf8(matched->name);
        if (*matched->given)
            return Fail(kBadInput, Text(MSG_OPTION_TWICE, {optionName}));
        if (!inline_value) {
            if (i + 1 >= wide.size())
                return Fail(kBadInput,
                            Text(MSG_OPTION_NEEDS_VALUE, {optionName, matched == &options[0] ? "en, zh" : "DIR"}));
            value = wide[++i];
        }
        *matched->given = true;
        matched->value = value;
    }
    line->language = WideToUtf8(options[0].value);
    line->folder = options[1].value;
    return kOk;
}

// Whether argument i is the VALUE of set for a number setter: digits typed
// full-width there are read as digits whatever the code page holds.
bool IsNumberValue(const std::vector<std::string>& before, const std::vector<std::wstring>& wide, size_t i) {
    if (before.empty() || !SameWord(before[0], "set"))
        return false;
    std::vector<std::string> words;
    for (size_t k = 1; k < before.size(); ++k)
        if (!SameWord(before[k], kForceOption))
            words.push_back(before[k]);
    if (words.size() != 1 || CompareStringOrdinal(wide[i].c_str(), -1, L"--force", -1, TRUE) == CSTR_EQUAL)
        return false;
    const Setting* s = FindSetting(words[0]);
    return s && s->writeNumber;
}

// The arguments, in wide characters, turned into the ANSI code page the
// library speaks. A character the code page cannot hold exactly is refused,
// instead of reaching a store as '?' or as a look-alike (a full-width 5 as
// 5), except where a number is expected.
int ToAnsi(const std::vector<std::wstring>& wide, std::vector<std::string>* args) {
    for (size_t i = 0; i < wide.size(); ++i) {
        std::string ansi;
        if (!WideToAnsiExact(wide[i], &ansi)) {
            const std::string folded = FoldFullWidth(wide[i]);
            if (folded.empty() || !IsNumberValue(*args, wide, i))
                return Fail(kBadInput, Text(MSG_ARGUMENT_NOT_IN_CODE_PAGE,
                                            {std::to_string(i + 1), EscapedWide(wide[i]), std::to_string(GetACP())}));
            ansi = folded;
        }
        args->push_back(ansi);
    }
    return kOk;
}

int Main() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const tavix::UniqueLocalMemory release(wide);
    std::vector<std::wstring> all;
    for (int i = 1; wide && i < count; ++i)
        all.push_back(wide[i]);
    CommandLine line;
    const int taken = TakeOptions(all, &line);
    // The language first, so every message after it speaks it.
    std::string unknown;
    ChooseLanguage(line.hasLanguage ? &line.language : nullptr, &unknown);
    if (!wide)
        return Fail(kFailed, Text(MSG_COMMAND_LINE_UNREADABLE));
    if (taken != kOk)
        return taken;
    if (!unknown.empty()) {
        if (line.hasLanguage && unknown == line.language)
            return Fail(kBadInput, Text(MSG_UNKNOWN_LANGUAGE, {unknown}));
        Fail(kBadInput, Text(MSG_UNKNOWN_LANGUAGE, {AnsiToUtf8(unknown)}));  // a warning: the UI language decides
    }
    if (line.hasFolder)
        return RunInFolder(line.folder, line.args,
                           {true, [](const std::string& utf8) { SayErr("tavixcfg: " + Printable(utf8) + "\n"); }});
    std::vector<std::string> args;
    const int status = ToAnsi(line.args, &args);
    if (status != kOk)
        return status;
    return Run(args);
}

}  // namespace
}  // namespace tavixcfg

int main() {
    try {
        return tavixcfg::Main();
    } catch (const std::bad_alloc&) {
        return tavixcfg::Fail(tavixcfg::kFailed, tavixcfg::Text(MSG_OUT_OF_MEMORY));
    } catch (const std::exception& e) {
        return tavixcfg::Fail(tavixcfg::kFailed, tavixcfg::Text(MSG_INTERNAL_ERROR, {e.what()}));
    }
}
