// Settings for a whole venue: export writes the values a technician carries
// from PC to PC as one JSON object; apply brings a PC to such a file,
// writing only what differs, after checking the whole file first.
#include "cli.h"
#include "store_damage.h"
#include "reader.h"
#include "settings.h"
#include "text.h"
#include "unique_resource.h"
#include "value_format.h"
#include "where.h"
#include "write.h"

#include <windows.h>

#include <set>

namespace tavixcfg {
namespace {

std::string SystemMessage(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string message(text, n);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    char chunk[65536];
    DWORD n;
    if (path == "-") {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);  // not ours to close
        if (in == nullptr || in == INVALID_HANDLE_VALUE) {
            *error = "no standard input";
            return false;
        }
        while (ReadFile(in, chunk, sizeof chunk, &n, nullptr) && n > 0)
            bytes->append(chunk, n);
        return true;
    }
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = SystemMessage(GetLastError());
        return false;
    }
    for (;;) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
            *error = SystemMessage(GetLastError());
            return false;
        }
        if (n == 0)
            return true;
        bytes->append(chunk, n);
        if (bytes->size() > 16 * 1024 * 1024) {
            *error = "larger than any venue file";
            return false;
        }
    }
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    tavix::UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = SystemMessage(GetLastError());
        return false;
    }
    DWORD done = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
        done != bytes.size()) {
        *error = SystemMessage(GetLastError());
        return false;
    }
    return true;
}

// A JSON value as a message repeats it: short, on one line.
std::string Quoted(const Json& value) {
    std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    if (text.size() > 60)
        text = text.substr(0, 57) + "...";
    return text;
}

// Text in the ANSI code page, as JSON gives it: UTF-8, or null when the
// bytes are not text in that code page (they would not come back the same).
bool AnsiIsText(const std::string& ansi) {
    return ansi.empty() || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()),
                                               nullptr, 0) > 0;
}

// One entry of a venue file, checked and turned into what the setter takes.
struct Entry {
    const Setting* setting = nullptr;
    Value value;
};

// Why the value cannot be written as it stands; "" when it can.
std::string CheckValue(const Setting& s, const Json& value, Entry* entry) {
    if (s.writeNumber) {
        const std::string range = kWholeNumbers;
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            const long long n = value.get<long long>();
            if (n < -2147483647LL - 1 || n > 2147483647LL)
                return "takes " + range + ", not " + Quoted(value);
            entry->value.number = static_cast<long>(n);
            return {};
        }
        if (value.is_number_unsigned()) {
            const unsigned long long n = value.get<unsigned long long>();
            if (n > 2147483647ULL)
                return "takes " + range + ", not " + Quoted(value);
            entry->value.number = static_cast<long>(n);
            return {};
        }
        return "takes " + range + " (a JSON number), not " + Quoted(value);
    }
    if (!value.is_string())
        return "takes a text (a JSON string), not " + Quoted(value);
    const std::string& utf8 = value.get_ref<const std::string&>();
    if (utf8.find('\0') != std::string::npos)
        return "cannot hold a zero character";
    if (!Utf8ToAnsiExact(utf8, &entry->value.text))
        return "has characters that code page " + std::to_string(GetACP()) +
               " of this PC cannot hold; the library's texts are in that code page";
    return WhyNotText(s, entry->value.text);
}

// Why apply does not take this name; "" when it does.
std::string CheckName(const Setting& s) {
    const std::string refused = WhyNotSettable(s);
    if (!refused.empty())
        return refused;
    if (s.notInFile)
        return std::string("cannot be applied from a file: ") + s.notInFile;
    return {};
}

struct Change {
    Entry entry;
    Reading before;
    Reading after;  // what a reader will get
};

Json ChangeJson(const Change& c) {
    return Json{{"name", c.entry.setting->name},
                {"old", ValueJson(*c.entry.setting, c.before)},
                {"new", ValueJson(*c.entry.setting, c.after)}};
}

std::string ChangeLine(const Change& c) {
    const Setting& s = *c.entry.setting;
    auto shown = [&s](const Reading& r) { return s.kind == Kind::Text && r.text.empty() ? "(empty)" : Shown(s, r); };
    return std::string(s.name) + ": " + shown(c.before) + " -> " + shown(c.after);
}

bool Write(const Change& c, std::string* failure) {
    const Setting& s = *c.entry.setting;
    const WriteOutcome outcome = WriteValue(s, c.entry.value);
    if (!outcome.ok)
        *failure =
            WriteFailure(s, outcome, s.writesTo == Store::ConfigFile ? "NetbarCfg.ini" : "the environment store");
    return outcome.ok;
}

std::string Names(const std::vector<Change>& changes, size_t from, size_t to) {
    std::string names;
    for (size_t i = from; i < to; ++i)
        names += (names.empty() ? "" : ", ") + std::string(changes[i].entry.setting->name);
    return names.empty() ? "nothing" : names;
}

}  // namespace

int Export(const std::vector<std::string>& args) {
    if (const int refused = RefuseExportAfterLoss())
        return refused;
    if (args.size() > 1)
        return Fail(kBadInput, "export takes at most one FILE; unexpected '" + args[1] + "'");
    const Location where = FindLocation();
    const Reader reader(where);

    Json doc = Json::object();
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        if (!s.carried)
            continue;
        const Reading r = reader.Read(s);
        if (s.kind == Kind::Text && !AnsiIsText(r.text))
            return Fail(kFailed, std::string(s.name) + " holds bytes that are not text in code page " +
                                     std::to_string(GetACP()) + "; set it anew before exporting");
        doc[s.name] = ValueJson(s, r);
    }
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (args.empty()) {
        WriteRaw(text);
        return kOk;
    }
    std::string error;
    if (!WriteWholeFile(args[0], text, &error))
        return Fail(kFailed, "cannot write " + args[0] + ": " + error);
    WriteOut("exported " + std::to_string(doc.size()) + " settings of " + where.hostFolder + " to " +
             Printable(args[0]) + "\n");
    return kOk;
}

int Apply(const std::vector<std::string>& args) {
    bool check = false, json = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (SameWord(a, "--check"))
            check = true;
        else if (SameWord(a, "--json"))
            json = true;
        else if (a.size() > 1 && a[0] == '-' && a != "-")
            return Fail(kBadInput, "apply: unknown option '" + a + "'");
        else
            files.push_back(a);
    }
    if (files.empty())
        return Fail(kBadInput, "apply needs a FILE");
    if (files.size() > 1)
        return Fail(kBadInput, "apply takes one FILE; unexpected '" + files[1] + "'");
    const std::string& file = files[0];

    std::string bytes, error;
    if (!ReadWholeFile(file, &bytes, &error))
        return Fail(kBadInput, "cannot read " + file + ": " + error);

    // The whole file is checked before anything is read or written.
    std::vector<std::string> keys;
    Json doc;
    try {
        doc = Json::parse(bytes, [&keys](int depth, nlohmann::json::parse_event_t event, Json& parsed) {
            if (depth == 1 && event == nlohmann::json::parse_event_t::key)
                keys.push_back(parsed.get<std::string>());
            return true;
        });
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        const size_t bracket = what.find("] ");
        if (what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos)
            what = what.substr(bracket + 2);
        return Fail(kBadInput, file + ": not valid JSON: " + what);
    }
    if (!doc.is_object())
        return Fail(kBadInput, file + ": a venue file is one JSON object of NAME: value");

    // Entry by entry in the order of the file, so the first bad one is named.
    std::set<std::string> seen;
    std::vector<Entry> entries;
    for (const std::string& key : keys) {
        const Setting* s = FindSetting(key);
        if (!s)
            return Fail(kBadInput, file + ": unknown name '" + key + "' (tavixcfg help lists the names)");
        if (!seen.insert(s->name).second)
            return Fail(kBadInput, file + ": " + s->name + " appears twice");
        Entry entry;
        entry.setting = s;
        std::string fault = CheckName(*s);
        if (fault.empty())
            fault = CheckValue(*s, doc.at(key), &entry);
        if (!fault.empty())
            return Fail(kBadInput, file + ": " + s->name + " " + fault);
        entries.push_back(entry);
    }

    // What differs from what a reader gets now.
    const Location where = FindLocation();
    std::vector<Change> changes;
    {
        const Reader reader(where);
        for (const Entry& entry : entries) {
            const Setting& s = *entry.setting;
            Change c;
            c.entry = entry;
            c.before = reader.Read(s);
            c.after = c.before;
            c.after.store = s.writesTo;
            c.after.isDefault = IsDefault::No;
            bool differs;
            if (s.writeNumber) {
                c.after.number = ReaderGets(s, entry.value.number);
                differs = c.after.number != c.before.number;
            } else {
                c.after.text = ReaderGets(s, entry.value.text);
                differs = c.after.text != c.before.text;
            }
            // A value found by a fall-back (the discovered address) is not a stored one.
            if (s.store != Store::Derived && c.before.store == Store::Derived)
                differs = true;
            if (differs)
                changes.push_back(c);
        }
    }

    size_t written = 0;
    std::string failure;
    if (!check)
        for (; written < changes.size(); ++written)
            if (!Write(changes[written], &failure))
                break;
    const bool failed = !failure.empty();
    const bool changed = check ? !changes.empty() : written > 0;

    if (json) {
        Json list = Json::array();
        for (size_t i = 0; i < (check ? changes.size() : written); ++i)
            list.push_back(ChangeJson(changes[i]));
        Json out = {{"changed", changed}, {"check", check}, {"file", AnsiToUtf8(file)}, {"changes", list}};
        std::string comment;
        if (failed) {
            Json left = Json::array();
            for (size_t i = written; i < changes.size(); ++i)
                left.push_back(changes[i].entry.setting->name);
            out["failed"] = true;
            out["not_written"] = left;
            comment = failure;
        } else if (changes.empty()) {
            comment = "this PC already matches the file";
        } else {
            comment = std::string(check ? "would change " : "changed ") + std::to_string(changes.size()) + " value" +
                      (changes.size() == 1 ? "" : "s");
        }
        out["comment"] = AnsiToUtf8(comment);
        // One line: Salt's stateful cmd.run reads the last line as JSON.
        WriteRaw(out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    } else {
        std::string out;
        for (size_t i = 0; i < (check ? changes.size() : written); ++i)
            out += ChangeLine(changes[i]) + "\n";
        if (changes.empty())
            out = "no change: this PC already matches " + Printable(file) + "\n";
        else if (check)
            out += "(--check: nothing written)\n";
        WriteOut(out);
    }
    if (failed)
        return Fail(kFailed, failure + "; written: " + Names(changes, 0, written) +
                                 "; not written: " + Names(changes, written, changes.size()));
    return kOk;
}

}  // namespace tavixcfg
