#include "cli.h"
#include "text.h"
#include "unique_resource.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavixcfg {

int Fail(int status, const std::string& message) {
    WriteErr("tavixcfg: " + Printable(message) + "\n");
    return status;
}

bool SameWord(const std::string& a, const char* b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

namespace {

std::string ThisProgram() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size())
            return std::string(path.data(), n);
        path.resize(path.size() * 2);
    }
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder environment.h documents: TAVIX_ENVIRONMENT_DIR, else the
// common application data folder. Worked out here without creating it.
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

}  // namespace

Location FindLocation() {
    Location where;
    const std::string program = ThisProgram();
    const size_t cut = program.rfind('\\');
    where.hostFolder = cut == std::string::npos ? program : program.substr(0, cut);
    where.configFile = where.hostFolder + "\\NetbarCfg.ini";
    where.configExists = IsFile(where.configFile);

    EnvInspection report = {};
    report.size = sizeof report;
    where.storeFolder =
        InspectStore(&report) && report.folder[0] ? std::string(report.folder) : DocumentedStoreFolder();
    if (!where.storeFolder.empty()) {
        where.storeFile = where.storeFolder + (where.storeFolder.back() == '\\' ? "" : "\\") + "store.dat";
        where.storeExists = IsFile(where.storeFile);
    }

    WIN32_FIND_DATAA found;
    tavix::UniqueFindHandle search(FindFirstFileA((where.hostFolder + "\\*.exe").c_str(), &found));
    if (search) {
        const std::string self = program.substr(cut == std::string::npos ? 0 : cut + 1);
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !SameWord(found.cFileName, self.c_str()))
                where.agentPrograms.push_back(found.cFileName);
        } while (FindNextFileA(search.get(), &found));
    }
    std::sort(where.agentPrograms.begin(), where.agentPrograms.end());
    return where;
}

std::vector<std::string> LocationLines(const Location& where) {
    std::vector<std::string> lines;
    lines.push_back(
        "host folder:       " + where.hostFolder +
        (where.agentPrograms.empty() ? "  (warning: no agent program here; these settings serve none)" : ""));
    lines.push_back("NetbarCfg.ini:     " + where.configFile +
                    (where.configExists ? "" : "  (not there: defaults apply; set creates it)"));
    lines.push_back("environment store: " + (where.storeFile.empty() ? std::string("unknown") : where.storeFile) +
                    (where.storeFile.empty() || where.storeExists ? "" : "  (not there yet: defaults apply)"));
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

bool InspectStore(EnvInspection* report) {
    using Inspect = int(__cdecl*)(EnvInspection*);
    HMODULE environment = GetModuleHandleA("environment.dll");
    if (!environment)
        return false;  // the library imports it, so it is loaded whenever tavixcfg runs
    const auto inspect =
        reinterpret_cast<Inspect>(reinterpret_cast<void*>(GetProcAddress(environment, MAKEINTRESOURCEA(6))));
    if (!inspect)
        return false;
    report->size = sizeof *report;
    return inspect(report) == ENV_OK;
}

StoreKeptClosed::StoreKeptClosed() {
    std::vector<char> old(32768);
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", old.data(), static_cast<DWORD>(old.size()));
    hadValue_ = n > 0 && n < old.size();
    if (hadValue_)
        value_.assign(old.data(), n);
    // A folder name longer than any path: the store refuses it before it
    // creates anything, and every getter gives its default.
    SetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", std::string(MAX_PATH + 40, 'x').c_str());
}

StoreKeptClosed::~StoreKeptClosed() {
    SetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", hadValue_ ? value_.c_str() : nullptr);
}

std::string Readable(const Setting& s, long long number) {
    switch (s.display) {
    case Display::Plain: return {};
    case Display::Dotted: {
        const unsigned long bits = static_cast<unsigned long>(number);
        // Network byte order: the first number of the text is the lowest byte.
        return std::to_string(bits & 0xff) + "." + std::to_string((bits >> 8) & 0xff) + "." +
               std::to_string((bits >> 16) & 0xff) + "." + std::to_string((bits >> 24) & 0xff);
    }
    case Display::Time: return number > 0 ? LocalDateTime(number) : std::string();
    case Display::Offset:
        // Unsigned getters hand a signed difference over as its 32 bits.
        return SignedSeconds(static_cast<long>(static_cast<unsigned long>(number)));
    }
    return {};
}

std::string Shown(const Setting& s, const Reading& r) {
    switch (s.kind) {
    case Kind::Signed:
    case Kind::Unsigned: {
        const std::string readable = Readable(s, r.number);
        if (readable.empty())
            return std::to_string(r.number);
        if (s.display == Display::Offset)
            return readable;
        return std::to_string(r.number) + " (" + readable + ")";
    }
    case Kind::Text: return Printable(r.text);
    case Kind::Address: {
        if (r.number == -1)
            return "none (-1)";
        Setting dotted = s;
        dotted.display = Display::Dotted;
        return Readable(dotted, r.number);
    }
    }
    return {};
}

Json ValueJson(const Setting& s, const Reading& r) {
    switch (s.kind) {
    case Kind::Signed: return static_cast<long>(r.number);
    case Kind::Unsigned: return static_cast<unsigned long>(r.number);
    case Kind::Text: return AnsiToUtf8(r.text);
    case Kind::Address: {
        if (r.number == -1)
            return nullptr;
        Setting dotted = s;
        dotted.display = Display::Dotted;
        return Readable(dotted, r.number);
    }
    }
    return nullptr;
}

}  // namespace tavixcfg
