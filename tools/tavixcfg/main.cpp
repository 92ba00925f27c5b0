// tavixcfg: shows and changes the settings of the agent whose folder it runs
// from. The library's host directory is the folder of the running program,
// so a copy of tavixcfg.exe beside an agent's TavixConfigSet.dll sees that
// agent's NetbarCfg.ini, and the environment store every agent shares.
//
// Exit status: 0 done; 1 a store or file refused a write (the message has
// the result), or doctor found a fault; 2 bad input, and then nothing was
// written.
#include "cli.h"
#include "libraries.h"
#include "messages/messages.h"
#include "tcs_version.h"
#include "reader.h"
#include "settings.h"
#include "store_commands.h"
#include "text.h"
#include "unique_resource.h"
#include "value_format.h"
#include "where.h"
#include "write.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace tavixcfg {
namespace {

const char kUsage[] =
    "usage: tavixcfg show [--json]\n"
    "       tavixcfg get NAME\n"
    "       tavixcfg set NAME VALUE\n"
    "       tavixcfg export [FILE]\n"
    "       tavixcfg apply FILE [--check] [--json]\n"
    "       tavixcfg doctor [--json]\n"
    "       tavixcfg help [NAME]\n"
    "       tavixcfg --version\n";

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Signed: return "number";
    case Kind::Unsigned: return "unsigned";
    case Kind::Text: return "text";
    case Kind::Address: return "address";
    }
    return "?";
}

const char* DefaultWord(IsDefault d) {
    switch (d) {
    case IsDefault::Yes: return "yes";
    case IsDefault::No: return "no";
    case IsDefault::NotApplicable: return "-";
    }
    return "-";
}

Json DefaultJson(IsDefault d) {
    switch (d) {
    case IsDefault::Yes: return true;
    case IsDefault::No: return false;
    case IsDefault::NotApplicable: return nullptr;
    }
    return nullptr;
}

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> width;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c)
                width.push_back(0);
            if (row[c].size() > width[c])
                width[c] = row[c].size();
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += c + 1 == row.size() ? row[c] : Pad(row[c], width[c] + 2);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

const char* SetWord(const Setting& s) { return !HasSetter(s) ? "-" : s.refuseSet ? "no (per process)" : "yes"; }

const char* FileWord(const Setting& s) {
    if (s.carried)
        return "export";
    return Settable(s) && !s.notInFile ? "apply" : "-";
}

int UnknownName(const std::string& name) {
    return Fail(kBadInput, "unknown name '" + name + "' (tavixcfg help lists the names)");
}

int Help(const std::vector<std::string>& args) {
    if (args.size() > 1)
        return Fail(kBadInput, "help takes at most one NAME; unexpected '" + args[1] + "'");
    if (args.size() == 1) {
        const Setting* s = FindSetting(args[0]);
        if (!s)
            return UnknownName(args[0]);
        auto field = [](const char* label, const std::string& text) {
            std::string line = std::string("  ") + label + ":";
            line.resize(line.size() < 16 ? 16 : line.size() + 1, ' ');
            return line + text + "\n";
        };
        std::string out = std::string(s->name) + "\n";
        out += field("meaning", s->meaning);
        out += field("type", KindName(s->kind));
        out += field("store", StoreName(s->store));
        out += field("where", s->location);
        out += field("set", SetWord(*s));
        out += field("venue file", s->carried                      ? "exported, and taken by apply"
                                   : Settable(*s) && !s->notInFile ? "taken by apply, not exported"
                                                                   : "no");
        if (s->rule == Rule::NonZero)
            out += field("readers", "get " + std::to_string(s->fallback) + " for a stored 0");
        if (s->rule == Rule::GreaterThanZero)
            out += field("readers", "get " + std::to_string(s->fallback) + " for a stored 0 or less");
        if (s->rule == Rule::ProfileText)
            out += field("readers", "get the text without blanks or one pair of quotes around it");
        if (s->note)
            out += field("note", s->note);
        if (s->notInFile)
            out += field("not in files", s->notInFile);
        WriteOut(out);
        return kOk;
    }
    std::vector<std::vector<std::string>> rows = {{"NAME", "TYPE", "STORE", "SET", "FILE", "WHERE"}};
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        rows.push_back({s.name, KindName(s.kind), StoreName(s.store), SetWord(s), FileWord(s), s.location});
    }
    WriteOut(std::string(kUsage) + kStoreUsage +
             "\n"
             "Shows and changes the settings of the agent in the folder of this program:\n"
             "its NetbarCfg.ini, and the environment store shared by every agent program.\n"
             "Commands, options and NAME are matched without regard to case. Text is taken\n"
             "and shown in the system's ANSI code page; JSON carries it as UTF-8. DEFAULT\n"
             "says whether the value is what the library gives when nothing is stored.\n"
             "FILE says whether a venue file carries the value (export) or may (apply).\n"
             "Exit status: 0 done, 1 a store or file refused a write (doctor: a check\n"
             "failed), 2 bad input, and then nothing was written.\n\n" +
             Table(rows));
    return kOk;
}

int Show(const std::vector<std::string>& args) {
    bool json = false;
    for (const std::string& a : args) {
        if (SameWord(a, "--json") && !json)
            json = true;
        else
            return Fail(kBadInput, "show takes only --json; unexpected '" + a + "'");
    }
    const Location where = FindLocation();
    const Reader reader(where);
    if (!json) {
        std::string out;
        for (const std::string& line : LocationLines(where))
            out += line + "\n";
        std::vector<std::vector<std::string>> rows = {{"NAME", "VALUE", "STORE", "DEFAULT"}};
        for (int i = 0; i < kSettingCount; ++i) {
            const Setting& s = kSettings[i];
            const Reading r = reader.Read(s);
            rows.push_back({s.name, Shown(s, r), StoreName(r.store), DefaultWord(r.isDefault)});
        }
        WriteOut(out + "\n" + Table(rows));
        return kOk;
    }
    Json settings = Json::object();
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        const Reading r = reader.Read(s);
        Json entry = {{"value", ValueJson(s, r)}};
        if (s.kind != Kind::Text && s.kind != Kind::Address) {
            const std::string readable = Readable(s, r.number);
            if (!readable.empty())
                entry["text"] = readable;
        }
        entry["store"] = StoreName(r.store);
        entry["default"] = DefaultJson(r.isDefault);
        entry["settable"] = Settable(s);
        settings[s.name] = entry;
    }
    const Json doc = {{"where", LocationJson(where)}, {"settings", settings}};
    WriteRaw(doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return kOk;
}

int Get(const std::vector<std::string>& args) {
    if (args.empty())
        return Fail(kBadInput, "get needs a NAME");
    if (args.size() > 1)
        return Fail(kBadInput, "get takes one NAME; unexpected '" + args[1] + "'");
    const Setting* s = FindSetting(args[0]);
    if (!s)
        return UnknownName(args[0]);
    const Reader reader(FindLocation());
    WriteOut(Shown(*s, reader.Read(*s)) + "\n");
    return kOk;
}

int Set(const std::vector<std::string>& args) {
    if (args.empty())
        return Fail(kBadInput, "set needs a NAME and a VALUE");
    const Setting* s = FindSetting(args[0]);
    if (!s)
        return UnknownName(args[0]);
    const std::string name = s->name;
    const std::string refused = WhyNotSettable(*s);
    if (!refused.empty())
        return Fail(kBadInput, name + " " + refused);
    if (args.size() < 2)
        return Fail(kBadInput, "set " + name + " needs a VALUE");
    if (args.size() > 2)
        return Fail(kBadInput, "set takes a NAME and one VALUE; unexpected '" + args[2] + "'");
    const std::string& given = args[1];

    Value value;
    if (s->writeNumber) {
        if (!ParseInt32(given, &value.number))
            return Fail(kBadInput, name + " takes " + kWholeNumbers + ", not '" + given + "'");
    } else {
        const std::string fault = WhyNotText(*s, given);
        if (!fault.empty())
            return Fail(kBadInput, name + " " + fault);
        value.text = given;
    }
    const WriteOutcome outcome = WriteValue(*s, value);
    const Location where = FindLocation();
    const std::string target =
        s->writesTo == Store::ConfigFile
            ? "NetbarCfg.ini in " + where.hostFolder
            : "the environment store" + (where.storeFolder.empty() ? "" : " in " + where.storeFolder);
    if (!outcome.ok)
        return Fail(kFailed, WriteFailure(*s, outcome, target));

    // What every reader now gets, which need not be what was given.
    std::string out;
    if (ReadsBack(*s)) {
        const Reading now = s->read();
        out = name + " = " + Shown(*s, now) + "\n";
        const bool same = s->writeNumber ? now.number == value.number : now.text == given;
        if (!same && s->rule != Rule::AsStored)
            out += "  (stored as given, " + (s->writeNumber ? given : "'" + Printable(given) + "'") +
                   "; readers get the value above)\n";
    } else {
        out = name + " = " + Printable(given) + "\n";
    }
    if (s->note)
        out += "  (" + std::string(s->note) + ")\n";
    out += "  written to " + target + "\n";
    WriteOut(out);
    if (s->writesTo == Store::ConfigFile && where.agentPrograms.empty())
        WriteErr("tavixcfg: warning: " + where.hostFolder +
                 " holds no agent program; NetbarCfg.ini there serves none\n");
    return kOk;
}

// The file and product versions of the library in use, from its resources.
int Version(const std::vector<std::string>& args) {
    if (!args.empty())
        return Fail(kBadInput, "--version takes no arguments; unexpected '" + args[0] + "'");
    std::string out;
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
            out = "TavixConfigSet " + text(fixed->dwProductVersionMS, fixed->dwProductVersionLS) +
                  " (TavixConfigSet.dll file version " + text(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + ", " +
                  path + ")\n";
        }
    }
    if (out.empty())
        return Fail(kFailed, "the library's version resource cannot be read");
    WriteOut(out);
    return kOk;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        WriteErr(kUsage);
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
    return Fail(kBadInput, "unknown command '" + command + "' (tavixcfg help lists the commands)");
}

// The command line as the user typed it, in wide characters, turned into
// the ANSI code page the library speaks. A character the code page cannot
// hold exactly is refused, instead of reaching a store as '?' or as a
// look-alike (a full-width 5 as 5).
int ReadCommandLine(std::vector<std::string>* args) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const tavix::UniqueLocalMemory release(wide);
    if (!wide)
        return Fail(kFailed, "the command line cannot be read");
    for (int i = 1; i < count; ++i) {
        std::string ansi;
        if (!WideToAnsiExact(wide[i], &ansi))
            return Fail(kBadInput, "argument " + std::to_string(i) + " '" + EscapedWide(wide[i]) +
                                       "' has characters that code page " + std::to_string(GetACP()) +
                                       " of this PC cannot hold; the library's texts are in that code page");
        args->push_back(ansi);
    }
    return kOk;
}

}  // namespace
}  // namespace tavixcfg

int main() {
    try {
        std::vector<std::string> args;
        const int status = tavixcfg::ReadCommandLine(&args);
        if (status != tavixcfg::kOk)
            return status;
        return tavixcfg::Run(args);
    } catch (const std::bad_alloc&) {
        return tavixcfg::Fail(tavixcfg::kFailed, "out of memory");
    } catch (const std::exception& e) {
        return tavixcfg::Fail(tavixcfg::kFailed, std::string("internal error: ") + e.what());
    }
}
