// Settings for a whole venue: export writes the values a technician carries
// from PC to PC as one JSON object; apply brings a PC to such a file,
// writing only what differs, after checking the whole file first.
#include "check.h"
#include "cli.h"
#include "messages/messages.h"
#include "store_damage.h"
#include "reader.h"
#include "settings.h"
#include "text.h"
#include "unique_resource.h"
#include "value_format.h"
#include "where.h"
#include "write.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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

constexpr size_t kLargestVenueFile = 16 * 1024 * 1024;

// The file's bytes, or why they cannot be read (UTF-8). Reading stops just
// past the largest venue file, so a wrong file cannot fill the memory.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
    char chunk[65536];
    DWORD n;
    if (path == "-") {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);  // not ours to close
        if (in == nullptr || in == INVALID_HANDLE_VALUE) {
            *error = Text(MSG_VENUE_NO_STANDARD_INPUT);
            return false;
        }
        while (bytes->size() <= kLargestVenueFile && ReadFile(in, chunk, sizeof chunk, &n, nullptr) && n > 0)
            bytes->append(chunk, n);
        return true;
    }
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = AnsiToUtf8(SystemMessage(GetLastError()));
        return false;
    }
    while (bytes->size() <= kLargestVenueFile) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) {
            *error = AnsiToUtf8(SystemMessage(GetLastError()));
            return false;
        }
        if (n == 0)
            break;
        bytes->append(chunk, n);
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    tavix::UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        *error = AnsiToUtf8(SystemMessage(GetLastError()));
        return false;
    }
    DWORD done = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
        done != bytes.size()) {
        *error = AnsiToUtf8(SystemMessage(GetLastError()));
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

// Where in the file a fault is: line and column from 1, the column in
// characters, as editors count them.
struct Position {
    size_t line = 1;
    size_t column = 1;
};

Position PositionOf(const std::string& bytes, size_t offset) {
    Position p;
    size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark is no character
    for (; i < offset && i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

// One member of the file's object: where its name and its value stand.
struct Member {
    size_t nameStart, nameEnd;
    size_t valueStart, valueEnd;
};

size_t SkipBlanks(const std::string& t, size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n'))
        ++i;
    return i;
}

size_t SkipString(const std::string& t, size_t i) {  // i at the opening quote
    for (++i; i < t.size() && t[i] != '"'; ++i)
        if (t[i] == '\\')
            ++i;
    return i + 1;
}

// The members of a JSON object the parser already accepted, in file order.
std::vector<Member> MembersOf(const std::string& t, size_t open) {
    std::vector<Member> members;
    size_t i = SkipBlanks(t, open + 1);
    while (i < t.size() && t[i] == '"') {
        Member m;
        m.nameStart = i;
        m.nameEnd = i = SkipString(t, i);
        i = SkipBlanks(t, SkipBlanks(t, i) + 1);  // past the colon
        m.valueStart = i;
        for (int depth = 0; i < t.size(); ++i) {
            const char c = t[i];
            if (c == '"') {
                i = SkipString(t, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth-- == 0)
                    break;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        m.valueEnd = i;
        while (m.valueEnd > m.valueStart && std::strchr(" \t\r\n", t[m.valueEnd - 1]))
            --m.valueEnd;
        members.push_back(m);
        if (i < t.size() && t[i] == ',')
            i = SkipBlanks(t, i + 1);
    }
    return members;
}

struct Fault {
    Position at;
    std::string name;     // the setting's name, "" for the file as a whole
    std::string message;  // UTF-8
};

// One entry of a venue file, checked and turned into what the setter takes.
struct Entry {
    const Setting* setting = nullptr;
    Value value;
};

// UTF-8 text with full-width digits and signs (U+FF10-FF19, U+FF0B,
// U+FF0D: EF BC 90-99, 8B, 8D) turned into their ASCII forms.
std::string AsciiDigits(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char last = i + 2 < utf8.size() ? static_cast<unsigned char>(utf8[i + 2]) : 0;
        char ascii = 0;
        if (utf8.compare(i, 2, "\xEF\xBC") == 0) {
            if (last >= 0x90 && last <= 0x99)
                ascii = static_cast<char>('0' + (last - 0x90));
            else if (last == 0x8B)
                ascii = '+';
            else if (last == 0x8D)
                ascii = '-';
        }
        if (ascii) {
            out += ascii;
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// Why the file's value cannot be written as it stands (UTF-8); "" when it can.
std::string WhyNotValue(const Setting& s, const Json& value, bool allowOutOfRange, Entry* entry) {
    if (s.writeNumber) {
        const tavix::settings::Fact* fact = s.fact;
        const std::string lowest = std::to_string(fact && !allowOutOfRange ? fact->min : tavix::settings::kInt32Min);
        const std::string highest = std::to_string(fact && !allowOutOfRange ? fact->max : tavix::settings::kInt32Max);
        if (value.is_number_integer()) {
            const std::string spelled = value.dump();
            const CheckedValue c = CheckValue(s, spelled, allowOutOfRange);
            entry->value = c.value;
            return c.ok ? std::string() : c.reason;
        }
        if (value.is_string()) {
            // "9000", or ９０００ typed with a Chinese input method: say how to write it.
            const CheckedValue c = CheckValue(s, AsciiDigits(value.get<std::string>()), true);
            if (c.ok)
                return Text(MSG_VENUE_NUMBER_QUOTED,
                            {s.name, lowest, highest, Quoted(value), std::to_string(c.value.number)});
        }
        return Text(MSG_VENUE_NUMBER_TYPE, {s.name, lowest, highest, Quoted(value)});
    }
    if (!value.is_string())
        return Text(MSG_VENUE_TEXT_TYPE, {s.name, Quoted(value)});
    const std::string& utf8 = value.get_ref<const std::string&>();
    if (utf8.find('\0') != std::string::npos)
        return Text(MSG_VENUE_ZERO_CHARACTER, {s.name});
    std::string ansi;
    if (!Utf8ToAnsiExact(utf8, &ansi))
        return Text(MSG_VENUE_CODE_PAGE, {s.name, std::to_string(GetACP())});
    const CheckedValue c = CheckValue(s, ansi, allowOutOfRange);
    entry->value = c.value;
    return c.ok ? std::string() : c.reason;
}

// Why apply does not take this name (UTF-8); "" when it does.
std::string WhyNotApplied(const Setting& s) {
    const std::string refused = WhyNotSettable(s);
    if (!refused.empty())
        return std::string(s.name) + " " + refused;
    if (s.notInFile)
        return Text(MSG_VENUE_NOT_IN_FILE, {s.name, Text(s.notInFile)});
    return {};
}

// Where the token that ends at offset begins: a string's opening quote, a
// number's or a word's first character.
size_t TokenStart(const std::string& t, size_t offset) {
    if (offset >= t.size())
        return offset;
    if (t[offset] == '"') {
        for (size_t i = offset; i-- > 0;) {
            size_t backslashes = 0;
            while (backslashes < i && t[i - 1 - backslashes] == '\\')
                ++backslashes;
            if (t[i] == '"' && backslashes % 2 == 0)
                return i;
        }
        return offset;
    }
    auto inWord = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
               c == '.';
    };
    size_t i = offset;
    if (inWord(t[offset]))
        while (i > 0 && inWord(t[i - 1]))
            --i;
    return i;
}

// Reads and checks the whole file: every fault, each where it stands.
std::vector<Fault> CheckFile(const std::string& bytes, bool allowOutOfRange, std::vector<Entry>* entries) {
    std::vector<Fault> faults;
    Json doc;
    try {
        doc = Json::parse(bytes);
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..."
        std::string what = e.what();
        const size_t detail = what.find(": ");
        if (detail != std::string::npos)
            what = what.substr(detail + 2);
        // The parser stops at the end of an unexpected token; a person looks
        // for where it begins. A fault inside a token (the lexer's) stays where it is.
        size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        if (what.find("; last read:") == std::string::npos)
            offset = TokenStart(bytes, offset);
        faults.push_back({PositionOf(bytes, offset), "", Text(MSG_VENUE_NOT_JSON, {what})});
        return faults;
    }
    const size_t open = SkipBlanks(bytes, bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
    if (!doc.is_object()) {
        faults.push_back({PositionOf(bytes, open), "", Text(MSG_VENUE_NOT_OBJECT)});
        return faults;
    }

    struct Seen {
        const Setting* setting;
        Position at;
    };
    std::vector<Seen> seen;
    for (const Member& m : MembersOf(bytes, open)) {
        const Position at = PositionOf(bytes, m.nameStart);
        const std::string name = Json::parse(bytes.substr(m.nameStart, m.nameEnd - m.nameStart));
        if (SameWord(name, "$schema"))  // for editors
            continue;
        std::string ansiName;
        const Setting* s = Utf8ToAnsiExact(name, &ansiName) ? FindSetting(ansiName) : nullptr;
        if (!s) {
            faults.push_back({at, "", Text(MSG_VENUE_UNKNOWN_NAME, {name})});
            continue;
        }
        const auto first = std::find_if(seen.begin(), seen.end(), [s](const Seen& x) { return x.setting == s; });
        if (first != seen.end()) {
            faults.push_back(
                {at, s->name,
                 Text(MSG_VENUE_TWICE, {s->name, std::to_string(first->at.line), std::to_string(first->at.column)})});
            continue;
        }
        seen.push_back({s, at});
        const std::string refused = WhyNotApplied(*s);
        if (!refused.empty()) {
            faults.push_back({at, s->name, refused});
            continue;
        }
        Entry entry;
        entry.setting = s;
        const Json value = Json::parse(bytes.substr(m.valueStart, m.valueEnd - m.valueStart));
        const std::string wrong = WhyNotValue(*s, value, allowOutOfRange, &entry);
        if (!wrong.empty()) {
            faults.push_back({PositionOf(bytes, m.valueStart), s->name, wrong});
            continue;
        }
        entries->push_back(entry);
    }
    return faults;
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
    auto shown = [&s](const Reading& r) {
        return s.kind == Kind::Text && r.text.empty() ? Text(MSG_VENUE_EMPTY) : AnsiToUtf8(Shown(s, r));
    };
    return std::string(s.name) + ": " + shown(c.before) + " -> " + shown(c.after);
}

bool Write(const Change& c, std::string* failure) {
    const Setting& s = *c.entry.setting;
    const WriteOutcome outcome = WriteValue(s, c.entry.value);
    if (!outcome.ok)
        *failure = WriteFailure(s, outcome, WriteTarget(s, FindLocation()));
    return outcome.ok;
}

std::string Names(const std::vector<Change>& changes, size_t from, size_t to) {
    std::string names;
    for (size_t i = from; i < to; ++i)
        names += (names.empty() ? "" : ", ") + std::string(changes[i].entry.setting->name);
    return names.empty() ? Text(MSG_VENUE_NOTHING) : names;
}

// What apply says: with --json one object on standard output, whatever the
// outcome, on one line (Salt's stateful cmd.run reads the last line); the
// refusals on standard error either way.
class Answer {
public:
    Answer(bool json, bool check, const std::string& file) : json_(json) {
        out_ = {{"ok", true}, {"status", kOk}, {"changed", false}, {"check", check}, {"file", AnsiToUtf8(file)}};
    }
    Json& object() { return out_; }

    // A refusal before anything was written.
    int Refused(int status, const std::string& utf8) {
        out_["ok"] = false;
        out_["status"] = status;
        out_["failed"] = true;
        out_["comment"] = utf8;
        Fail(status, utf8);
        return Done(status);
    }
    int Faulty(const std::string& file, const std::vector<Fault>& faults) {
        Json list = Json::array();
        for (const Fault& f : faults) {
            list.push_back({{"line", f.at.line},
                            {"column", f.at.column},
                            {"name", f.name.empty() ? Json() : Json(f.name)},
                            {"message", f.message}});
            Fail(kBadInput, Text(MSG_VENUE_FAULT_AT, {AnsiToUtf8(file), std::to_string(f.at.line),
                                                      std::to_string(f.at.column), f.message}));
        }
        out_["ok"] = false;
        out_["status"] = kBadInput;
        out_["failed"] = true;
        out_["faults"] = list;
        out_["comment"] = Text(faults.size() == 1 ? MSG_VENUE_FAULTY_ONE : MSG_VENUE_FAULTY_MANY,
                               {AnsiToUtf8(file), std::to_string(faults.size())});
        return Done(kBadInput);
    }
    int Done(int status) {
        if (json_)
            WriteRaw(out_.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
        return status;
    }

private:
    bool json_;
    Json out_;
};

}  // namespace

int Export(const std::vector<std::string>& args) {
    if (const int refused = RefuseExportAfterLoss())
        return refused;
    if (args.size() > 1)
        return Fail(kBadInput, Text(MSG_EXPORT_ONE_FILE, {AnsiToUtf8(args[1])}));
    const Location where = FindLocation();
    const Reader reader(where);

    Json doc = Json::object();
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        if (!s.carried)
            continue;
        const Reading r = reader.Read(s);
        if (s.kind == Kind::Text && !AnsiIsText(r.text))
            return Fail(kFailed, Text(MSG_EXPORT_NOT_TEXT, {s.name, std::to_string(GetACP())}));
        doc[s.name] = ValueJson(s, r);
    }
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (args.empty()) {
        WriteRaw(text);
        return kOk;
    }
    std::string error;
    if (!WriteWholeFile(args[0], text, &error))
        return Fail(kFailed, Text(MSG_EXPORT_CANNOT_WRITE, {AnsiToUtf8(args[0]), error}));
    Say(Text(MSG_EXPORT_DONE,
             {std::to_string(doc.size()), AnsiToUtf8(where.hostFolder), AnsiToUtf8(Printable(args[0]))}) +
        "\n");
    return kOk;
}

int Apply(const std::vector<std::string>& args) {
    bool check = false, json = false, force = false;
    std::vector<std::string> files;
    std::string wrong;
    for (const std::string& a : args) {
        if (SameWord(a, "--check"))
            check = true;
        else if (SameWord(a, "--json"))
            json = true;
        else if (SameWord(a, "--force"))
            force = true;
        else if (a.size() > 1 && a[0] == '-' && a != "-")
            wrong = wrong.empty() ? Text(MSG_APPLY_UNKNOWN_OPTION, {AnsiToUtf8(a)}) : wrong;
        else
            files.push_back(a);
    }
    Answer answer(json, check, files.empty() ? "" : files[0]);
    if (!wrong.empty())
        return answer.Refused(kBadInput, wrong);
    if (files.empty())
        return answer.Refused(kBadInput, Text(MSG_APPLY_NEEDS_FILE));
    if (files.size() > 1)
        return answer.Refused(kBadInput, Text(MSG_APPLY_ONE_FILE, {AnsiToUtf8(files[1])}));
    const std::string& file = files[0];

    // A file that cannot be read (a share out of reach, no right to read)
    // is told apart from a faulty one: the venue's settings may be fine.
    std::string bytes, error;
    if (!ReadWholeFile(file, &bytes, &error))
        return answer.Refused(kCannotRead, Text(MSG_APPLY_CANNOT_READ, {AnsiToUtf8(file), error}));
    if (bytes.size() > kLargestVenueFile)
        return answer.Faulty(file, {{Position{}, "", Text(MSG_VENUE_TOO_LARGE, {std::to_string(kLargestVenueFile)})}});

    // The whole file is checked before anything is read or written.
    std::vector<Entry> entries;
    const std::vector<Fault> faults = CheckFile(bytes, force, &entries);
    if (!faults.empty())
        return answer.Faulty(file, faults);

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
    const size_t shown = check ? changes.size() : written;

    Json& out = answer.object();
    Json list = Json::array();
    for (size_t i = 0; i < shown; ++i)
        list.push_back(ChangeJson(changes[i]));
    out["changed"] = check ? !changes.empty() : written > 0;
    out["changes"] = list;
    if (failed) {
        Json left = Json::array();
        for (size_t i = written; i < changes.size(); ++i)
            left.push_back(changes[i].entry.setting->name);
        out["ok"] = false;
        out["status"] = kFailed;
        out["failed"] = true;
        out["not_written"] = left;
        out["comment"] = failure;
    } else if (changes.empty()) {
        out["comment"] = Text(MSG_APPLY_JSON_MATCHES);
    } else {
        const bool one = changes.size() == 1;
        out["comment"] = Text(check ? (one ? MSG_APPLY_JSON_WOULD_CHANGE_ONE : MSG_APPLY_JSON_WOULD_CHANGE_MANY)
                                    : (one ? MSG_APPLY_JSON_CHANGED_ONE : MSG_APPLY_JSON_CHANGED_MANY),
                              {std::to_string(changes.size())});
    }
    if (!json) {
        std::string lines;
        for (size_t i = 0; i < shown; ++i)
            lines += ChangeLine(changes[i]) + "\n";
        if (changes.empty())
            lines = Text(MSG_APPLY_NO_CHANGE, {AnsiToUtf8(Printable(file))}) + "\n";
        else if (check)
            lines += Text(MSG_APPLY_CHECK_WROTE_NOTHING) + "\n";
        Say(lines);
    }
    if (failed)
        Fail(kFailed, Text(MSG_APPLY_WRITE_REFUSED,
                           {failure, Names(changes, 0, written), Names(changes, written, changes.size())}));
    return answer.Done(failed ? kFailed : kOk);
}

}  // namespace tavixcfg
