// doctor: says why an agent may misbehave. It only looks: it writes,
// creates and repairs nothing (no NetbarCfg.ini, no Files folder, no store,
// no repair of a damaged store), so it opens the environment store only when
// the store's own inspection says it is whole.
#include "cli.h"
#include "folder_security.h"
#include "ini_scan.h"
#include "settings.h"
#include "text.h"
#include "where.h"
#include "unique_resource.h"

#include "TavixConfigSet.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace tavixcfg {
namespace {

enum class Status { Ok, Warn, Fail };

const char* StatusWord(Status s) {
    switch (s) {
    case Status::Ok: return "ok";
    case Status::Warn: return "warn";
    case Status::Fail: return "fail";
    }
    return "?";
}

struct Check {
    std::string name;
    Status status;
    std::string detail;  // ANSI
};

using Checks = std::vector<Check>;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Counted(size_t n, const char* thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

std::string FileDate(const FILETIME& written) {
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &t))
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

void CheckHostFolder(const Location& where, Checks* checks) {
    if (where.agentPrograms.empty()) {
        checks->push_back({"host folder", Status::Warn, where.hostFolder + " holds no agent program besides tavixcfg"});
        return;
    }
    std::string programs;
    for (const std::string& p : where.agentPrograms)
        programs += (programs.empty() ? "" : ", ") + p;
    checks->push_back({"host folder", Status::Ok, where.hostFolder + " (" + programs + ")"});
}

// Returns true when the store is whole, so its values may be read.
bool CheckStore(const Location& where, Checks* checks) {
    EnvInspection report = {};
    report.size = sizeof report;
    bool whole = false;
    if (!InspectStore(&report)) {
        // Without the inspection only the file itself can be seen.
        std::string seen;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (where.storeFile.empty())
            seen = "its folder cannot be worked out";
        else if (GetFileAttributesExA(where.storeFile.c_str(), GetFileExInfoStandard, &data))
            seen = where.storeFile + ", " + std::to_string(data.nFileSizeLow) + " bytes, not checked";
        else
            seen = where.storeFile + " is not there yet";
        checks->push_back({"store", Status::Warn, "this environment.dll cannot be inspected; " + seen});
    } else {
        const std::string file = std::string(report.folder) + "\\store.dat";
        switch (report.state) {
        case ENV_OK:
            whole = true;
            checks->push_back({"store", Status::Ok,
                               file + ", format " + std::to_string(report.format_version) + ", " +
                                   std::to_string(report.file_size) + " bytes, whole"});
            break;
        case ENV_NOT_FOUND:
            checks->push_back(
                {"store", Status::Warn, file + " is not there yet: readers get defaults; the first write makes it"});
            break;
        case ENV_CORRUPT:
            checks->push_back({"store", Status::Fail,
                               file + " is damaged (format " + std::to_string(report.format_version) + ", " +
                                   std::to_string(report.file_size) +
                                   " bytes); the next program to open it keeps a copy aside and repairs it"});
            break;
        default: checks->push_back({"store", Status::Fail, file + " cannot be read"}); break;
        }
        if (report.state == ENV_OK || report.state == ENV_CORRUPT) {
            const bool nearlyFull = report.keys_capacity && report.keys_used * 10 >= report.keys_capacity * 9;
            checks->push_back({"store keys", nearlyFull ? Status::Warn : Status::Ok,
                               std::to_string(report.keys_used) + " of " + std::to_string(report.keys_capacity) +
                                   " keys used" + (nearlyFull ? ": nearly full, new keys will soon be refused" : "")});
            checks->push_back({"store access", report.writable ? Status::Ok : Status::Warn,
                               report.writable ? "this account can write it" : "this account cannot write it"});
            checks->push_back({"store lock", report.lock_held ? Status::Warn : Status::Ok,
                               report.lock_held ? "a writer holds the writers' lock now" : "no writer holds the lock"});
        }
    }

    // Copies an earlier repair kept aside.
    if (!where.storeFolder.empty()) {
        WIN32_FIND_DATAA found;
        tavix::UniqueFindHandle search(FindFirstFileA((where.storeFolder + "\\store.corrupt-*").c_str(), &found));
        std::vector<Check> kept;
        if (search) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                kept.push_back({"store kept aside", Status::Warn,
                                where.storeFolder + "\\" + found.cFileName + ", " + FileDate(found.ftLastWriteTime) +
                                    ": a damaged copy an earlier repair kept aside"});
            } while (FindNextFileA(search.get(), &found));
        }
        std::sort(kept.begin(), kept.end(), [](const Check& a, const Check& b) { return a.detail < b.detail; });
        checks->insert(checks->end(), kept.begin(), kept.end());
    }
    return whole;
}

// The keys the library reads and writes, by section (sections and keys
// match without regard to case), and the longest value its readers take.
struct KnownKey {
    const char* key;
    bool number;
    size_t longest;  // text: the most a usual reader's buffer takes
};

// From the settings facts: every setting kept in NetbarCfg.ini, under its
// section's name in lower case.
const std::map<std::string, std::vector<KnownKey>>& KnownSections() {
    static const std::map<std::string, std::vector<KnownKey>> known = [] {
        std::map<std::string, std::vector<KnownKey>> sections;
        for (int i = 0; i < kSettingCount; ++i) {
            const Setting& s = kSettings[i];
            if (!s.section)
                continue;
            const bool number = s.kind != Kind::Text;
            // 255: a 256-byte buffer, what a caller usually hands a text
            // getter; 19: the library's own 20-byte buffer for the
            // communication address.
            const size_t longest = number ? 0 : std::strcmp(s.name, "CommuAddrStr") == 0 ? 19 : 255;
            sections[Lower(s.section)].push_back({s.key, number, longest});
        }
        return sections;
    }();
    return known;
}

bool IsWholeNumber(const std::string& text) {
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool IsText(const std::string& bytes) {
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return bytes.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

void CheckConfigFile(const Location& where, Checks* checks) {
    const std::string& path = where.configFile;
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            checks->push_back({"NetbarCfg.ini", Status::Ok, path + " is not there: every value reads as its default"});
        else
            checks->push_back(
                {"NetbarCfg.ini", Status::Fail, path + " cannot be read (error " + std::to_string(error) + ")"});
        return;
    }
    std::string bytes;
    {
        char chunk[65536];
        DWORD n;
        for (;;) {
            if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
                checks->push_back({"NetbarCfg.ini", Status::Fail,
                                   path + " cannot be read (error " + std::to_string(GetLastError()) + ")"});
                return;
            }
            if (n == 0)
                break;
            bytes.append(chunk, n);
        }
    }
    file.reset();

    Checks found;
    auto warn = [&](const std::string& detail) { found.push_back({"NetbarCfg.ini", Status::Warn, detail}); };
    if (bytes.compare(0, 3, "\xef\xbb\xbf") == 0)
        warn("starts with a UTF-8 byte order mark: the first section's name is not found as written");

    // The lines as the library and the platform read them (ini_scan.h).
    // A key that starts with ';' is a comment to people who edit the file,
    // and no reader asks for it.
    std::map<std::string, int> sectionLine;  // lower-case name -> first line
    std::map<std::string, int> keyLine;      // "section\nkey", lower-case -> first line
    std::string section, sectionShown;
    bool inSection = false;
    int keys = 0;
    tavix::IniScanner scanner(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    tavix::IniLine line;
    while (scanner.Next(&line)) {
        const auto text = [&](tavix::IniSpan span) { return bytes.substr(span.offset, span.length); };
        const int lineNo = static_cast<int>(line.number);
        const std::string at = "line " + std::to_string(lineNo);
        if (line.kind == tavix::IniLine::Kind::kSection) {
            sectionShown = text(line.name);
            section = Lower(sectionShown);
            inSection = true;
            if (!KnownSections().count(section))
                warn("[" + sectionShown + "] (" + at + "): a section the library does not use");
            const auto first = sectionLine.find(section);
            if (first != sectionLine.end())
                warn("[" + sectionShown + "] (" + at + ") opens again a section of line " +
                     std::to_string(first->second) + ": readers may not see the keys below it");
            else
                sectionLine[section] = lineNo;
            continue;
        }
        if (bytes[line.name.offset] == ';')
            continue;
        const std::string key = text(line.name);
        const std::string value = text(line.value);
        const std::string shown = (inSection ? "[" + sectionShown + "] " : std::string()) + key;
        ++keys;
        if (!inSection) {
            warn(key + " (" + at + ") stands before any section: no reader sees it");
        } else if (!line.hasValue) {
            warn(shown + " (" + at + ") has no '=': no reader sees a value there");
        } else if (KnownSections().count(section)) {
            const KnownKey* known = nullptr;
            for (const KnownKey& k : KnownSections().at(section))
                if (Lower(k.key) == Lower(key))
                    known = &k;
            if (!known) {
                warn(shown + " (" + at + "): a key the library does not use");
            } else {
                const std::string id = section + "\n" + Lower(key);
                const auto first = keyLine.find(id);
                if (first != keyLine.end())
                    warn(shown + " (" + at + ") appears again; readers take the one of line " +
                         std::to_string(first->second));
                else
                    keyLine[id] = lineNo;
                if (!IsText(value))
                    warn(shown + " (" + at + ") holds bytes that are not text");
                else if (known->number && !value.empty() && !IsWholeNumber(value))
                    warn(shown + " (" + at + ") is not a whole number: readers get its leading digits, or 0");
                else if (!known->number && value.size() > known->longest)
                    warn(shown + " (" + at + ") has " + std::to_string(value.size()) + " bytes, more than the " +
                         std::to_string(known->longest) + " its readers usually take: they get it cut");
            }
        }
        if (!IsText(key))
            warn("a key name (" + at + ") holds bytes that are not text");
    }
    if (found.empty())
        checks->push_back(
            {"NetbarCfg.ini", Status::Ok,
             path + ": " + Counted(keys, "key") + " in " + Counted(sectionLine.size(), "section") + ", all known"});
    else
        checks->insert(checks->end(), found.begin(), found.end());
}

void CheckMeskApi(const Location& where, Checks* checks) {
    const std::string path = where.hostFolder + "\\MeskApi.dll";
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        checks->push_back({"MeskApi.dll", Status::Warn,
                           path + " is not there: ProberDownLoadHostPortFromSureName finds no download host"});
        return;
    }
    // Mapped without running its start-up code: only its exports are looked at.
    tavix::UniqueModule mesk(LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!mesk) {
        checks->push_back(
            {"MeskApi.dll", Status::Warn, path + " cannot be loaded (error " + std::to_string(GetLastError()) + ")"});
        return;
    }
    if (!GetProcAddress(mesk.get(), "GetDornIpAndPortFromSureName"))
        checks->push_back({"MeskApi.dll", Status::Warn, path + " has no entry point GetDornIpAndPortFromSureName"});
    else
        checks->push_back({"MeskApi.dll", Status::Ok, path + " with its entry point GetDornIpAndPortFromSureName"});
}

void CheckLocalAddress(Checks* checks) {
    char address[64] = {};
    tavixconfig::GetLocalAddr(address, sizeof address - 1);
    if (address[0])
        checks->push_back({"local address", Status::Ok, std::string(address) + " (found by discovery)"});
    else
        checks->push_back({"local address", Status::Warn, "discovery finds no usable IPv4 address on this PC"});
}

void CheckClockOffset(const Location& where, bool storeWhole, Checks* checks) {
    if (!storeWhole) {
        if (!where.storeExists)
            checks->push_back({"clock offset", Status::Ok, "none stored: readers take this PC's clock as it is"});
        else
            checks->push_back({"clock offset", Status::Warn,
                               "not read: the store is not known to be whole, and opening it could repair it"});
        return;
    }
    const long offset = static_cast<long>(tavixconfig::GetTimeOffset());
    const bool large = offset > 300 || offset < -300;
    checks->push_back({"clock offset", large ? Status::Warn : Status::Ok,
                       "Network.TimeOffset " + SignedSeconds(offset) +
                           (offset == 0  ? ""
                            : offset > 0 ? ": this PC's clock is ahead"
                                         : ": this PC's clock is behind") +
                           (large ? " by more than 5 min" : "")});
}

}  // namespace

int Doctor(const std::vector<std::string>& args) {
    bool json = false;
    for (const std::string& a : args) {
        if (SameWord(a, "--json") && !json)
            json = true;
        else
            return Fail(kBadInput, "doctor takes only --json; unexpected '" + a + "'");
    }
    const Location where = FindLocation();
    Checks checks;
    CheckHostFolder(where, &checks);
    const bool storeWhole = CheckStore(where, &checks);
    CheckConfigFile(where, &checks);
    for (const FolderFinding& f : CheckFolderSecurity(where.hostFolder, where.configFile))
        checks.push_back({"folder security", f.warn ? Status::Warn : Status::Ok, f.detail});
    CheckMeskApi(where, &checks);
    CheckLocalAddress(&checks);
    CheckClockOffset(where, storeWhole, &checks);

    const bool healthy =
        std::none_of(checks.begin(), checks.end(), [](const Check& c) { return c.status == Status::Fail; });
    if (json) {
        Json list = Json::array();
        for (const Check& c : checks)
            list.push_back(
                {{"check", c.name}, {"status", StatusWord(c.status)}, {"detail", AnsiToUtf8(Printable(c.detail))}});
        const Json doc = {{"healthy", healthy}, {"where", LocationJson(where)}, {"checks", list}};
        WriteRaw(doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    } else {
        std::string out;
        for (const Check& c : checks) {
            std::string status = StatusWord(c.status);
            status.resize(6, ' ');
            std::string name = c.name;
            if (name.size() < 18)
                name.resize(18, ' ');
            out += status + name + "  " + Printable(c.detail) + "\n";
        }
        WriteOut(out);
    }
    return healthy ? kOk : kFailed;
}

}  // namespace tavixcfg
