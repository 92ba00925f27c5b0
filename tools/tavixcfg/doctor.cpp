// doctor: says why an agent may misbehave. It only looks: it writes,
// creates and repairs nothing (no NetbarCfg.ini, no Files folder, no store,
// no repair of a damaged store), so it opens the environment store only when
// the store's own inspection says it is whole. It runs without either DLL:
// their absence is what it then reports.
#include "cli.h"
#include "folder_security.h"
#include "ini_scan.h"
#include "libraries.h"
#include "messages/messages.h"
#include "settings.h"
#include "store_damage.h"
#include "store_location.h"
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

// Ok and Warn rows leave doctor's exit status at kOk; any Fail row makes it kFailed.
enum class Status { Ok, Warn, Fail };

// The words scripts read in doctor's JSON; a person reads StatusText.
const char* StatusWord(Status s) {
    switch (s) {
    case Status::Ok: return "ok";
    case Status::Warn: return "warn";
    case Status::Fail: return "fail";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

std::string StatusText(Status s) {
    switch (s) {
    case Status::Ok: return Text(MSG_STATUS_OK);
    case Status::Warn: return Text(MSG_STATUS_WARNING);
    case Status::Fail: return Text(MSG_STATUS_FAILURE);
    }
    return "?";
}

struct Check {
    std::string name;   // in JSON, for scripts: English, fixed
    std::string shown;  // in the table, in the reader's language (UTF-8)
    Status status;
    std::string detail;  // UTF-8
};

using Checks = std::vector<Check>;

// A check whose table name is its JSON name (a file's name).
Check Named(const std::string& name, Status status, const std::string& detail) { return {name, name, status, detail}; }
// The English name goes to JSON and the message id to the table, so scripts see the same name
// whatever the language.
Check Titled(const char* name, unsigned title, Status status, const std::string& detail) {
    return {name, Text(title), status, detail};
}

// ANSI text of the system (paths, keys) for a UTF-8 message.
std::string U(const std::string& ansi) { return AnsiToUtf8(Printable(ansi)); }

std::string Lower(std::string text) {
    // Casts to unsigned char before std::tolower, because passing a negative char from a non-ASCII
    // byte is undefined.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Counted(size_t n, unsigned one, unsigned many) {
    // A count of 1 takes the singular message with no number; every other count, 0 included, goes
    // into the plural message.
    return n == 1 ? Text(one) : Text(many, {std::to_string(n)});
}

std::string FileDate(const FILETIME& written) {
    FILETIME local;
    SYSTEMTIME t;
    // Converted to local time for display; "?" when either conversion fails.
    if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &t))
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

void CheckHostFolder(const Location& where, Checks* checks) {
    // Finding no agent programs in the host folder is a warning, not a failure.
    if (where.agentPrograms.empty()) {
        checks->push_back(Titled("host folder", MSG_CHECK_HOST_FOLDER, Status::Warn,
                                 Text(MSG_HOST_NO_PROGRAMS, {U(where.hostFolder)})));
        return;
    }
    std::string programs;
    // Program names are joined with ", ".
    for (const std::string& p : where.agentPrograms)
        programs += (programs.empty() ? "" : ", ") + p;
    checks->push_back(Titled("host folder", MSG_CHECK_HOST_FOLDER, Status::Ok,
                             Text(MSG_HOST_PROGRAMS, {U(where.hostFolder), U(programs)})));
}

// The two DLLs beside the program: without them no agent program starts.
void CheckLibraries(Checks* checks) {
    // Both DLLs are checked the same way. An empty LibraryProblem gives an Ok row; any text gives
    // a Fail row under the DLL's file name.
    for (const LibraryLoad* lib : {&ConfigLibrary(), &EnvironmentLibrary()}) {
        const std::string problem = LibraryProblem(*lib);
        checks->push_back(problem.empty()
                              ? Named(lib->name, Status::Ok, Text(MSG_LIBRARY_OK, {U(lib->name), U(lib->folder)}))
                              : Named(lib->name, Status::Fail, problem));
    }
}

// Where every program looks for the store, as the store itself works it out,
// naming TAVIX_ENVIRONMENT_DIR whenever it decides. False when no program
// can open a store there.
bool CheckStoreLocation(Checks* checks) {
    using tavix::environment::LocationProblem;
    const tavix::environment::StoreLocation at = tavix::environment::FindStoreLocation();
    char named[MAX_PATH] = {};
    GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", named, sizeof named);
    const std::string value = U(named);
    auto fail = [&](const std::string& detail) {
        checks->push_back(Titled("store location", MSG_CHECK_STORE_LOCATION, Status::Fail, detail));
        return false;
    };
    // Any problem the store's own location search reports is a failure, reported with that
    // search's text.
    if (at.problem != LocationProblem::kNone)
        return fail(StoreLocationProblem());
    const DWORD attributes = GetFileAttributesA(at.folder);
    // A path that exists but is a file fails: with the variable set the variable is named,
    // otherwise the default folder is called unreadable. A path that does not exist yet passes
    // here.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(at.named ? Text(MSG_LOCATION_NOT_FOLDER, {value}) : Text(MSG_STORE_UNREADABLE, {U(at.folder)}));
    // Without the variable, the default folder needs no more checks.
    if (!at.named) {
        checks->push_back(
            Titled("store location", MSG_CHECK_STORE_LOCATION, Status::Ok, Text(MSG_LOCATION_DEFAULT, {U(at.folder)})));
        return true;
    }
    // Every process maps the file: only a local disk keeps their views in step.
    char root[4] = {at.folder[0], ':', '\\', 0};
    // The drive root is built from the first letter, so "D:\\x" gives "D:\\". A path starting with
    // a backslash is taken as a network share without asking the system.
    const bool unc = at.folder[0] == '\\';
    const UINT type = unc ? DRIVE_REMOTE : GetDriveTypeA(root);
    checks->push_back(
        type == DRIVE_REMOTE
            ? Titled("store location", MSG_CHECK_STORE_LOCATION, Status::Warn, Text(MSG_LOCATION_NOT_LOCAL, {value}))
            : Titled("store location", MSG_CHECK_STORE_LOCATION, Status::Ok, Text(MSG_LOCATION_NAMED, {value})));
    // A remote folder is only a warning, so the location still counts as usable.
    return true;
}

// What repairs recorded and nobody acknowledged yet: a loss, never a default.
void CheckDamage(const EnvInspection& report, Checks* checks) {
    // Each damage line gets its own Fail row.
    for (const std::string& line : DamageLines(report))
        checks->push_back(Titled("store damage", MSG_CHECK_STORE_DAMAGE, Status::Fail, line));
    // One more Fail row saying what to do, added once however many lines there are.
    if (HasUnacknowledgedDamage(report))
        checks->push_back(Titled("store damage", MSG_CHECK_STORE_DAMAGE, Status::Fail, Text(MSG_DAMAGE_WHAT_NOW)));
    // Unreadable keys are a warning; an empty list adds no row.
    const std::string unreadable = KeyList(report.unreadable_keys);
    if (!unreadable.empty())
        checks->push_back(
            Titled("store damage", MSG_CHECK_STORE_DAMAGE, Status::Warn, Text(MSG_UNREADABLE_KEYS, {unreadable})));
}

// What stands in the store's place and is not the administrators', and
// the store of opened keys. False when the store's values must not be read.
bool CheckStorePlace(const EnvInspection& report, Checks* checks) {
    static const struct {
        unsigned bit;
        unsigned what;
    } kFound[] = {
        {ENV_UNTRUSTED_PARENT, MSG_PLACE_PARENT_OTHER}, {ENV_UNTRUSTED_PARENT_LINK, MSG_PLACE_PARENT_LINK},
        {ENV_UNTRUSTED_FOLDER, MSG_PLACE_FOLDER_OTHER}, {ENV_UNTRUSTED_FOLDER_LINK, MSG_PLACE_FOLDER_LINK},
        {ENV_UNTRUSTED_STORE, MSG_PLACE_STORE_OTHER},   {ENV_UNTRUSTED_STORE_LINK, MSG_PLACE_STORE_LINK},
        {ENV_UNTRUSTED_COPY, MSG_PLACE_COPY_OTHER},     {ENV_UNTRUSTED_COPY_LINK, MSG_PLACE_COPY_LINK},
    };
    // One Fail row for each untrusted bit set; a foreign owner on both the folder and store.dat
    // gives two rows.
    for (const auto& f : kFound)
        if (report.untrusted & f.bit)
            checks->push_back(Titled("store owner", MSG_CHECK_STORE_OWNER, Status::Fail,
                                     Text(MSG_PLACE_NOT_THE_AGENTS, {U(report.folder), Text(f.what)})));
    const std::string open = U(std::string(report.folder) + "\\open.dat");
    // Only the damaged and failed states of open.dat are reported, and neither changes the result.
    if (report.open_state == ENV_CORRUPT)
        checks->push_back(
            Titled("opened keys", MSG_CHECK_OPENED_KEYS, Status::Fail, Text(MSG_OPENED_KEYS_DAMAGED, {open})));
    else if (report.open_state == ENV_FAILED)
        checks->push_back(
            Titled("opened keys", MSG_CHECK_OPENED_KEYS, Status::Fail, Text(MSG_OPENED_KEYS_UNREADABLE, {open})));
    // Only the untrusted bits decide whether the store's values may be read.
    return report.untrusted == 0;
}

// Returns true when the store is whole, so its values may be read.
bool CheckStore(const Location& where, Checks* checks) {
    EnvInspection report = {};
    report.size = sizeof report;
    // Stays false unless the inspection reports ENV_OK and CheckStorePlace finds no untrusted
    // place.
    bool whole = false;
    auto store = [&](Status status, const std::string& detail) {
        checks->push_back(Titled("store", MSG_CHECK_STORE, status, detail));
    };
    const bool inspected = InspectStore(&report);
    // When the inspection cannot run, only store.dat's presence and size at the Location's path
    // can be reported.
    if (!inspected) {
        // Without the inspection only the file itself can be seen.
        std::string seen;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (where.storeFile.empty())
            seen = Text(MSG_STORE_FOLDER_UNKNOWN);
        else if (GetFileAttributesExA(where.storeFile.c_str(), GetFileExInfoStandard, &data))
            seen = Text(MSG_STORE_SEEN, {U(where.storeFile), std::to_string(data.nFileSizeLow)});
        else
            seen = Text(MSG_STORE_NOT_THERE, {U(where.storeFile)});
        store(Status::Warn, Text(MSG_STORE_NO_INSPECTION, {seen}));
    } else {
        const std::string file = U(std::string(report.folder) + "\\store.dat");
        switch (report.state) {
        case ENV_OK:
            whole = true;
            store(Status::Ok, Text(MSG_STORE_WHOLE,
                                   {file, std::to_string(report.format_version), std::to_string(report.file_size)}));
            break;
        case ENV_NOT_FOUND: store(Status::Warn, Text(MSG_STORE_NOT_FOUND, {file})); break;
        case ENV_CORRUPT:
            store(Status::Fail, Text(MSG_STORE_DAMAGED,
                                     {file, std::to_string(report.format_version), std::to_string(report.file_size)}));
            break;
        default: store(Status::Fail, Text(MSG_STORE_UNREADABLE, {file})); break;
        }
        CheckDamage(report, checks);
        // CheckStorePlace runs even when the store is not whole, so its rows always appear.
        whole = CheckStorePlace(report, checks) && whole;
        // These rows need a store file that could be read, whether whole or damaged.
        if (report.state == ENV_OK || report.state == ENV_CORRUPT) {
            // Nearly full means at least 90%, and used*10 >= capacity*9 keeps the test in
            // integers: 900 of 1000 gives 9000 >= 9000, a warning. A capacity of 0 is never nearly
            // full.
            const bool nearlyFull = report.keys_capacity && report.keys_used * 10 >= report.keys_capacity * 9;
            const std::string used = std::to_string(report.keys_used), capacity = std::to_string(report.keys_capacity);
            checks->push_back(Titled("store keys", MSG_CHECK_STORE_KEYS, nearlyFull ? Status::Warn : Status::Ok,
                                     Text(nearlyFull ? MSG_KEYS_NEARLY_FULL : MSG_KEYS_USED, {used, capacity})));
            checks->push_back(Titled("store access", MSG_CHECK_STORE_ACCESS,
                                     report.writable ? Status::Ok : Status::Warn,
                                     Text(report.writable ? MSG_ACCESS_WRITE : MSG_ACCESS_NO_WRITE)));
            checks->push_back(Titled("store lock", MSG_CHECK_STORE_LOCK, report.lock_held ? Status::Warn : Status::Ok,
                                     Text(report.lock_held ? MSG_LOCK_HELD : MSG_LOCK_FREE)));
            // Other accounts may not open store.dat; they read the copy the
            // first writer makes.
            const std::string copy = std::string(report.folder) + "\\readers.dat";
            // Only the copy's existence is checked; its contents are not read.
            const bool copyThere = GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES;
            checks->push_back(Titled("store readers' copy", MSG_CHECK_READERS_COPY,
                                     copyThere ? Status::Ok : Status::Warn,
                                     Text(copyThere ? MSG_READERS_COPY_THERE : MSG_READERS_COPY_MISSING, {U(copy)})));
        }
    }

    // Copies a repair kept aside: part of a loss not yet acknowledged, else
    // evidence of an old one.
    const Status keptStatus = inspected && HasUnacknowledgedDamage(report) ? Status::Fail : Status::Warn;
    // keptStatus uses the inspection above, so an unacknowledged loss turns every kept copy into a
    // Fail row. Without a known store folder no search is made.
    if (!where.storeFolder.empty()) {
        WIN32_FIND_DATAA found;
        // Matches store.corrupt-* in the store folder; directories with that name are skipped.
        tavix::UniqueFindHandle search(FindFirstFileA((where.storeFolder + "\\store.corrupt-*").c_str(), &found));
        std::vector<Check> kept;
        if (search) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    continue;
                kept.push_back(Titled("store kept aside", MSG_CHECK_KEPT_ASIDE, keptStatus,
                                      Text(MSG_KEPT_ASIDE, {U(where.storeFolder + "\\" + found.cFileName),
                                                            FileDate(found.ftLastWriteTime)})));
            } while (FindNextFileA(search.get(), &found));
        }
        // FindFirstFileA's order is not fixed, so rows are sorted by detail, which starts with the
        // path, to give a stable listing.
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
    // Built once, on the first call, from kSettings. Settings with no section are not kept in
    // NetbarCfg.ini and are left out.
    static const std::map<std::string, std::vector<KnownKey>> known = [] {
        std::map<std::string, std::vector<KnownKey>> sections;
        for (int i = 0; i < kSettingCount; ++i) {
            const Setting& s = kSettings[i];
            if (!s.section)
                continue;
            // Every kind except Text is checked as a number.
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
    // Accepts one optional sign followed by at least one digit: "-12" passes, while "-", "1.5" and
    // an empty text do not.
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
        // Tab is the only control character allowed.
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    // Beyond the byte scan, the bytes must convert strictly from the ANSI code page; an empty
    // value counts as text.
    return bytes.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The library's lock file stays beside NetbarCfg.ini once the library has
// written it: without the file, its settings are gone, not never made.
bool WasWritten(const Location& where) {
    // Only the lock file's existence decides the answer.
    return GetFileAttributesA((where.hostFolder + "\\NetbarCfg.lck").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the agent's programs can write NetbarCfg.ini: opened for writing
// and closed again, nothing written.
void CheckConfigWritable(const std::string& path, Checks* checks) {
    // A read-only attribute is reported at once, and no open is tried.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        checks->push_back(Named("NetbarCfg.ini", Status::Fail, Text(MSG_INI_READ_ONLY, {U(path)})));
        return;
    }
    // Opening an existing file for writing creates and changes nothing; UniqueHandle closes it
    // when the function returns.
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only access denied is reported. A writable file adds no row, and other open failures are
    // left to the read check.
    if (!file && GetLastError() == ERROR_ACCESS_DENIED)
        checks->push_back(Named("NetbarCfg.ini", Status::Fail,
                                Text(MSG_INI_NOT_WRITABLE, {U(path), std::to_string(GetLastError())})));
}

void CheckConfigFile(const Location& where, Checks* checks) {
    const std::string& path = where.configFile;
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // Any error other than not-found means the file is there but unreadable. An absent file is
        // Ok when there are no agent programs or the lock file shows the library never wrote it;
        // otherwise it fails.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            checks->push_back(
                Named("NetbarCfg.ini", Status::Fail, Text(MSG_INI_UNREADABLE, {U(path), std::to_string(error)})));
        else if (where.agentPrograms.empty() || !WasWritten(where))
            checks->push_back(Named("NetbarCfg.ini", Status::Ok, Text(MSG_INI_MISSING, {U(path)})));
        else {
            // Programs that find no file run on defaults: a venue's settings gone.
            std::string programs;
            for (const std::string& p : where.agentPrograms)
                programs += (programs.empty() ? "" : ", ") + p;
            checks->push_back(
                Named("NetbarCfg.ini", Status::Fail, Text(MSG_INI_MISSING_PROGRAMS, {U(path), U(programs)})));
        }
        return;
    }
    std::string bytes;
    {
        char chunk[65536];
        DWORD n;
        for (;;) {
            // A failed read ends the check with a Fail row and skips both the writability and the
            // content checks.
            if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
                checks->push_back(Named("NetbarCfg.ini", Status::Fail,
                                        Text(MSG_INI_UNREADABLE, {U(path), std::to_string(GetLastError())})));
                return;
            }
            if (n == 0)
                break;
            bytes.append(chunk, n);
        }
    }
    // The read handle is closed before CheckConfigWritable opens the file again.
    file.reset();
    CheckConfigWritable(path, checks);

    // Content warnings collect here; if any are found they replace the single Ok summary row.
    Checks found;
    auto warn = [&](unsigned id, std::initializer_list<std::string> args) {
        found.push_back(Named("NetbarCfg.ini", Status::Warn, Text(id, args)));
    };
    // Warns about a UTF-8 byte-order mark at the start of the file.
    if (bytes.compare(0, 3, "\xef\xbb\xbf") == 0)
        warn(MSG_INI_BOM, {});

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
        const std::string at = std::to_string(lineNo);
        if (line.kind == tavix::IniLine::Kind::kSection) {
            sectionShown = text(line.name);
            section = Lower(sectionShown);
            inSection = true;
            // Sections are compared in lower case, so [Net] and [net] are one section. A repeat
            // warns with the line where the section first appeared, which sectionLine keeps.
            if (!KnownSections().count(section))
                warn(MSG_INI_UNKNOWN_SECTION, {U(sectionShown), at});
            const auto first = sectionLine.find(section);
            if (first != sectionLine.end())
                warn(MSG_INI_SECTION_AGAIN, {U(sectionShown), at, std::to_string(first->second)});
            else
                sectionLine[section] = lineNo;
            continue;
        }
        // Comment keys are skipped before anything is counted.
        if (bytes[line.name.offset] == ';')
            continue;
        const std::string key = text(line.name);
        const std::string value = text(line.value);
        const std::string shown = U((inSection ? "[" + sectionShown + "] " : std::string()) + key);
        // keys counts every non-comment key line, known or not; the summary reports it with the
        // number of distinct sections.
        ++keys;
        if (!inSection) {
            warn(MSG_INI_BEFORE_SECTION, {U(key), at});
        } else if (!line.hasValue) {
            warn(MSG_INI_NO_EQUALS, {shown, at});
        } else if (KnownSections().count(section)) {
            // Keys in unknown sections get no key warning; the section warning covers them.
            const KnownKey* known = nullptr;
            // Keys are matched without regard to case, and the last matching entry wins.
            for (const KnownKey& k : KnownSections().at(section))
                if (Lower(k.key) == Lower(key))
                    known = &k;
            if (!known) {
                warn(MSG_INI_UNKNOWN_KEY, {shown, at});
            } else {
                // The key's id joins section and key with a newline, which cannot occur inside
                // either.
                const std::string id = section + "\n" + Lower(key);
                const auto first = keyLine.find(id);
                if (first != keyLine.end())
                    warn(MSG_INI_KEY_AGAIN, {shown, at, std::to_string(first->second)});
                else
                    keyLine[id] = lineNo;
                // Only the first of these three value problems is reported, and an empty value
                // passes the number test. For example, a 300-byte text against a limit of 255
                // warns with both numbers.
                if (!IsText(value))
                    warn(MSG_INI_NOT_TEXT, {shown, at});
                else if (known->number && !value.empty() && !IsWholeNumber(value))
                    warn(MSG_INI_NOT_NUMBER, {shown, at});
                else if (!known->number && value.size() > known->longest)
                    warn(MSG_INI_TOO_LONG, {shown, at, std::to_string(value.size()), std::to_string(known->longest)});
            }
        }
        // Every key line's name is checked for text, whatever its section.
        if (!IsText(key))
            warn(MSG_INI_KEY_NOT_TEXT, {at});
    }
    if (found.empty())
        checks->push_back(Named("NetbarCfg.ini", Status::Ok,
                                Text(MSG_INI_ALL_KNOWN, {U(path), Counted(keys, MSG_ONE_KEY, MSG_KEYS),
                                                         Counted(sectionLine.size(), MSG_ONE_SECTION, MSG_SECTIONS)})));
    else
        checks->insert(checks->end(), found.begin(), found.end());
}

// Where the agent's programs put files for upload: the library makes the
// folder when a program first asks for it, so only its absence beside
// programs that ran is worth a word.
void CheckUploadFolder(const Location& where, Checks* checks) {
    // With no agent programs, no row is added.
    if (where.agentPrograms.empty())
        return;
    const std::string path = where.hostFolder + "\\Files";
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        checks->push_back(
            Titled("upload folder", MSG_CHECK_UPLOAD_FOLDER, Status::Ok, Text(MSG_UPLOAD_FOLDER_OK, {U(path)})));
    else
        checks->push_back(
            Titled("upload folder", MSG_CHECK_UPLOAD_FOLDER, Status::Warn, Text(MSG_UPLOAD_FOLDER_MISSING, {U(path)})));
}

void CheckMeskApi(const Location& where, Checks* checks) {
    const std::string path = where.hostFolder + "\\MeskApi.dll";
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        checks->push_back(Named("MeskApi.dll", Status::Warn, Text(MSG_MESK_MISSING, {U(path)})));
        return;
    }
    // Mapped without running its start-up code: only its exports are looked at.
    tavix::UniqueModule mesk(LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!mesk) {
        checks->push_back(
            Named("MeskApi.dll", Status::Warn, Text(MSG_MESK_NOT_LOADED, {U(path), std::to_string(GetLastError())})));
        return;
    }
    // Only this one export is looked for. A missing file, a failed load or a missing export is a
    // warning, never a failure.
    if (!GetProcAddress(mesk.get(), "GetDornIpAndPortFromSureName"))
        checks->push_back(Named("MeskApi.dll", Status::Warn, Text(MSG_MESK_NO_ENTRY, {U(path)})));
    else
        checks->push_back(Named("MeskApi.dll", Status::Ok, Text(MSG_MESK_OK, {U(path)})));
}

void CheckLocalAddress(Checks* checks) {
    // The getter is called only when the config library is loaded.
    if (!ConfigLibrary().usable()) {
        checks->push_back(
            Titled("local address", MSG_CHECK_LOCAL_ADDRESS, Status::Warn, Text(MSG_NOT_CHECKED_NO_LIBRARY)));
        return;
    }
    char address[64] = {};
    // One byte is held back so the address always ends with a terminator.
    tavixconfig::GetLocalAddr(address, sizeof address - 1);
    if (address[0])
        checks->push_back(
            Titled("local address", MSG_CHECK_LOCAL_ADDRESS, Status::Ok, Text(MSG_ADDRESS_FOUND, {U(address)})));
    else
        checks->push_back(Titled("local address", MSG_CHECK_LOCAL_ADDRESS, Status::Warn, Text(MSG_ADDRESS_NONE)));
}

void CheckClockOffset(const Location& where, bool storeWhole, Checks* checks) {
    auto clock = [&](Status status, const std::string& detail) {
        checks->push_back(Titled("clock offset", MSG_CHECK_CLOCK_OFFSET, status, detail));
    };
    if (!ConfigLibrary().usable())
        return clock(Status::Warn, Text(MSG_NOT_CHECKED_NO_LIBRARY));
    // The offset is read only from a whole store. A store that does not exist has no offset, so
    // that case is Ok.
    if (!storeWhole) {
        if (!where.storeExists)
            clock(Status::Ok, Text(MSG_CLOCK_NONE));
        else
            clock(Status::Warn, Text(MSG_CLOCK_NOT_READ));
        return;
    }
    const long offset = static_cast<long>(tavixconfig::GetTimeOffset());
    // More than 300 seconds either way is a warning: 301 gives far ahead and Warn, -120 gives
    // behind and Ok, and 0 gives exact.
    const bool large = offset > 300 || offset < -300;
    const unsigned id = offset == 0  ? MSG_CLOCK_EXACT
                        : offset > 0 ? (large ? MSG_CLOCK_FAR_AHEAD : MSG_CLOCK_AHEAD)
                                     : (large ? MSG_CLOCK_FAR_BEHIND : MSG_CLOCK_BEHIND);
    clock(large ? Status::Warn : Status::Ok, Text(id, {SignedSeconds(offset)}));
}

// Columns a console gives text: two for the wide (CJK) characters.
size_t ShownWidth(const std::string& utf8) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte: one below 0x80, two below 0xE0, three
        // below 0xF0, otherwise four. Three- and four-byte characters take two columns, so "ok" is
        // 2 columns and one 3-byte CJK character is also 2.
        const size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

std::string PadTo(const std::string& utf8, size_t width) {
    const size_t shown = ShownWidth(utf8);
    // Text that is already as wide or wider is returned whole, never cut.
    return shown >= width ? utf8 : utf8 + std::string(width - shown, ' ');
}

}  // namespace

int Doctor(const std::vector<std::string>& args) {
    bool json = false;
    for (const std::string& a : args) {
        // Only "--json" is accepted, and only once. A second "--json" or any other argument ends
        // doctor with kBadInput before anything is checked.
        if (SameWord(a, "--json") && !json)
            json = true;
        else {
            return Fail(kBadInput, Text(MSG_DOCTOR_ARGUMENTS, {U(a)}));
        }
    }
    const Location where = FindLocation();
    Checks checks;
    // The checks run in this order, which is also the order of rows in the table and in JSON.
    CheckHostFolder(where, &checks);
    CheckLibraries(&checks);
    const bool located = CheckStoreLocation(&checks);
    // CheckStore runs only when the location is usable and the environment DLL is loaded.
    // Otherwise storeWhole is false and the clock check does not read the store.
    const bool storeWhole = located && EnvironmentLibrary().usable() && CheckStore(where, &checks);
    CheckConfigFile(where, &checks);
    CheckUploadFolder(where, &checks);
    for (const FolderFinding& f : CheckFolderSecurity(where.hostFolder, where.configFile))
        checks.push_back(
            Titled("folder security", MSG_CHECK_FOLDER_SECURITY, f.warn ? Status::Warn : Status::Ok, f.detail));
    CheckMeskApi(where, &checks);
    CheckLocalAddress(&checks);
    CheckClockOffset(where, storeWhole, &checks);

    // Only Fail rows make doctor unhealthy; warnings still exit with kOk.
    const bool healthy =
        std::none_of(checks.begin(), checks.end(), [](const Check& c) { return c.status == Status::Fail; });
    if (json) {
        Json list = Json::array();
        for (const Check& c : checks)
            list.push_back({{"check", c.name}, {"status", StatusWord(c.status)}, {"detail", c.detail}});
        const Json doc = {{"healthy", healthy}, {"where", LocationJson(where)}, {"checks", list}};
        // The replace handler puts replacement characters in place of invalid UTF-8 in details
        // instead of throwing.
        WriteRaw(doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    } else {
        // Column widths come from the widest status and name in console columns, plus a two-space
        // gap.
        size_t statusWidth = 0, nameWidth = 0;
        for (const Check& c : checks) {
            statusWidth = std::max(statusWidth, ShownWidth(StatusText(c.status)));
            nameWidth = std::max(nameWidth, ShownWidth(c.shown));
        }
        std::string out;
        for (const Check& c : checks)
            out += PadTo(StatusText(c.status), statusWidth + 2) + PadTo(c.shown, nameWidth + 2) + c.detail + "\n";
        Say(out);
    }
    return healthy ? kOk : kFailed;
}

}  // namespace tavixcfg
