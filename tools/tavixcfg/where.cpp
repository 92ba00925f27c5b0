/*
 * Works out where this agent's files are and reports them. FindLocation takes the host folder from
 * the running program's own path, looks for NetbarCfg.ini there, and asks the loaded environment
 * library (InspectStore) for the store folder, falling back to FindStoreLocation. It also lists
 * the host folder's other .exe files as agent programs. LocationLines and LocationJson render a
 * filled Location for people and for JSON. StoreLocationProblem turns the library's location check
 * into a message that names TAVIX_ENVIRONMENT_DIR's value.
 */
#include "where.h"

#include "libraries.h"
#include "messages/messages.h"
#include "store_location.h"
#include "text.h"
#include "unique_resource.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace tavixcfg {

namespace {

// Gets the full path of the running program, doubling the buffer until it fits; returns "" when
// the call fails.
std::string ThisProgram() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the path was cut short. For example, a
        // 300-character path first returns 260 with MAX_PATH, then 300 once the buffer is 520.
        if (n < path.size())
            return std::string(path.data(), n);
        path.resize(path.size() * 2);
    }
}

// False both for a missing path and for a folder.
bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Location FindLocation() {
    Location where;
    const std::string program = ThisProgram();
    // Without a backslash the whole program string becomes the host folder, and self below is the
    // whole string.
    const size_t cut = program.rfind('\\');
    where.hostFolder = cut == std::string::npos ? program : program.substr(0, cut);
    where.configFile = where.hostFolder + "\\NetbarCfg.ini";
    where.configExists = IsFile(where.configFile);

    // The library's own answer wins only when the call succeeds and reports a non-empty folder.
    EnvInspection report = {};
    report.size = sizeof report;
    where.storeFolder = InspectStore(&report) && report.folder[0]
                            ? std::string(report.folder)
                            : std::string(tavix::environment::FindStoreLocation().folder);
    where.storeProblem = StoreLocationProblem();
    // A backslash is added only when the folder lacks one, so "C:\Data\" gives "C:\Data\store.dat"
    // rather than a doubled separator.
    if (!where.storeFolder.empty()) {
        where.storeFile = where.storeFolder + (where.storeFolder.back() == '\\' ? "" : "\\") + "store.dat";
        where.storeExists = IsFile(where.storeFile);
    }

    WIN32_FIND_DATAA found;
    tavix::UniqueFindHandle search(FindFirstFileA((where.hostFolder + "\\*.exe").c_str(), &found));
    // The loop runs only when FindFirstFileA found a first match.
    if (search) {
        // The running program's own file name, so it is left out whatever it is called.
        const std::string self = program.substr(cut == std::string::npos ? 0 : cut + 1);
        do {
            // The technician's tools (tavixcfg, tavixcfgw and the copies
            // --folder runs) serve no agent.
            const bool tool =
                CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, found.cFileName, 8, "tavixcfg", 8) == CSTR_EQUAL;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !tool &&
                !SameWord(found.cFileName, self.c_str()))
                where.agentPrograms.push_back(found.cFileName);
        } while (FindNextFileA(search.get(), &found));
    }
    // Sorting makes the list independent of the order FindNextFileA returns names in.
    std::sort(where.agentPrograms.begin(), where.agentPrograms.end());
    return where;
}

std::string StoreLocationProblem() {
    using tavix::environment::LocationProblem;
    const tavix::environment::StoreLocation at = tavix::environment::FindStoreLocation();
    char named[MAX_PATH] = {};
    // named starts zeroed, so an unset variable leaves value empty.
    GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", named, sizeof named);
    const std::string value = AnsiToUtf8(Printable(named));
    switch (at.problem) {
    case LocationProblem::kNone: break;
    case LocationProblem::kVariableTooLong: return Text(MSG_LOCATION_TOO_LONG);
    case LocationProblem::kNoCommonAppData: return Text(MSG_LOCATION_NO_APPDATA);
    case LocationProblem::kNotFullPath: return Text(MSG_LOCATION_RELATIVE, {value});
    case LocationProblem::kUnresolvable: return Text(MSG_LOCATION_UNRESOLVABLE, {value});
    // Names the variable's value when the variable chose the folder, and otherwise the folder that
    // was found.
    case LocationProblem::kFolderTooLong:
        return Text(MSG_LOCATION_LONG_FOLDER,
                    {at.named ? value : AnsiToUtf8(Printable(at.folder)), std::to_string(ENV_MAX_DIR)});
    }
    // kNone ends here and gives "", which callers read as a sound location.
    return {};
}

std::vector<std::string> LocationLines(const Location& where) {
    std::vector<std::string> lines;
    lines.push_back(Text(MSG_WHERE_HOST, {AnsiToUtf8(where.hostFolder)}) +
                    (where.agentPrograms.empty() ? Text(MSG_WHERE_NO_AGENT) : ""));
    lines.push_back(Text(MSG_WHERE_CONFIG, {AnsiToUtf8(where.configFile)}) +
                    (where.configExists ? "" : Text(MSG_WHERE_CONFIG_MISSING)));
    std::string store;
    // A known store path is shown, with a missing note if needed. Otherwise the line gives the
    // location problem, or says the store is unknown.
    if (!where.storeFile.empty()) {
        store = AnsiToUtf8(where.storeFile) + (where.storeExists ? "" : Text(MSG_WHERE_STORE_MISSING));
    } else {
        store = where.storeProblem.empty() ? Text(MSG_WHERE_STORE_UNKNOWN)
                                           : Text(MSG_WHERE_STORE_PROBLEM, {where.storeProblem});
    }
    lines.push_back(Text(MSG_WHERE_STORE, {store}));
    return lines;
}

Json LocationJson(const Location& where) {
    Json programs = Json::array();
    for (const std::string& p : where.agentPrograms)
        programs.push_back(AnsiToUtf8(p));
    return Json{
        {"host_folder", AnsiToUtf8(where.hostFolder)},
        {"agent_programs", programs},
        {"config_file", {{"path", AnsiToUtf8(where.configFile)}, {"exists", where.configExists}}},
        {"store",
         {{"path", where.storeFile.empty() ? Json() : Json(AnsiToUtf8(where.storeFile))},
          {"exists", where.storeExists}}},
    };
}

// Returns false when no environment library is loaded or it lacks the export at ordinal 6. size is
// set before the call so the library sees the caller's struct size.
bool InspectStore(EnvInspection* report) {
    using Inspect = int(__cdecl*)(EnvInspection*);
    HMODULE environment = EnvironmentLibrary().module;
    if (!environment)
        return false;
    const auto inspect =
        reinterpret_cast<Inspect>(reinterpret_cast<void*>(GetProcAddress(environment, MAKEINTRESOURCEA(6))));
    if (!inspect)
        return false;
    report->size = sizeof *report;
    return inspect(report) == ENV_OK;
}

}  // namespace tavixcfg
