/*
 * Runs help, show, get and set over the kSettings table. Show and get read through a Reader built
 * from FindLocation, so a store that is not there stays so while they read. Set checks the value
 * with CheckValue, writes it with WriteValue while no Reader is alive, then reads it back where
 * ReadsBack allows, to report what readers now get. Tables are built as UTF-8 cells laid out by
 * display width, while get writes the value in the library's code page. Bad input fails with
 * kBadInput before any write, and a refused write fails with kFailed.
 */
#include "setting_commands.h"

#include "check.h"
#include "cli.h"
#include "messages/messages.h"
#include "reader.h"
#include "settings.h"
#include "store_commands.h"
#include "text.h"
#include "value_format.h"
#include "where.h"
#include "write.h"

#include <windows.h>

#include <algorithm>

namespace tavixcfg {
namespace {

// The console width show keeps to.
constexpr size_t kConsoleColumns = 100;

// The fallback return covers a value outside the enum; NotApplicable shows as "-" in every
// language.
std::string DefaultWord(IsDefault d) {
    switch (d) {
    case IsDefault::Yes: return Text(MSG_YES);
    case IsDefault::No: return Text(MSG_NO);
    case IsDefault::NotApplicable: return "-";
    }
    return "-";
}

// The JSON twin of DefaultWord: true, false, or null when the question does not apply.
Json DefaultJson(IsDefault d) {
    switch (d) {
    case IsDefault::Yes: return true;
    case IsDefault::No: return false;
    case IsDefault::NotApplicable: return nullptr;
    }
    return nullptr;
}

std::string Pad(const std::string& text, size_t width) {
    // Width is measured in display columns, not bytes. Text already at or past the width comes
    // back unchanged and is never cut.
    const size_t has = DisplayWidth(text);
    return has >= width ? text : text + std::string(width - has, ' ');
}

// Rows of UTF-8 cells, each column as wide as its widest cell and two blanks.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    // Widths are taken over every row first, and rows may differ in length. For example, cells
    // "name" and "LongerName" make the column 10 wide, so each cell is padded to 12.
    std::vector<size_t> width;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c)
                width.push_back(0);
            width[c] = std::max(width[c], DisplayWidth(row[c]));
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += c + 1 == row.size() ? row[c] : Pad(row[c], width[c] + 2);
        // The last cell is not padded, and trailing blanks are trimmed so that empty last cells
        // leave no spaces at the end of a line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string SetWord(const Setting& s) {
    // "-" when the setting has no setter at all, the per-process word when its setter is refused,
    // and yes otherwise.
    return !HasSetter(s) ? "-" : s.refuseSet ? Text(MSG_SET_PER_PROCESS) : Text(MSG_YES);
}

const char* FileWord(const Setting& s) {
    // A carried setting counts as export even when it could also be applied.
    if (s.carried)
        return "export";
    return Settable(s) && !s.notInFile ? "apply" : "-";
}

// A value as a table or a message shows it: UTF-8, one line.
std::string ShownUtf8(const Setting& s, const Reading& r) { return AnsiToUtf8(Shown(s, r)); }

// "  label:        text", the texts of one block in one column.
std::string Field(unsigned label, const std::string& text) {
    std::string line = "  " + Text(label) + ":";
    return Pad(line, 16) + (DisplayWidth(line) >= 16 ? " " : "") + text + "\n";
}

std::string VenueWord(const Setting& s) {
    return Text(s.carried ? MSG_VENUE_EXPORTED : Settable(s) && !s.notInFile ? MSG_VENUE_APPLIED : MSG_VENUE_NO);
}

// What help NAME and show --long say of a setting besides its value.
std::string Description(const Setting& s) {
    std::string out;
    out += Field(MSG_FIELD_MEANING, MeaningOf(s));
    out += Field(MSG_FIELD_DEFAULT, DefaultValueText(s));
    out += Field(MSG_FIELD_ACCEPTS, AcceptedValues(s));
    out += Field(MSG_FIELD_TYPE, KindWord(s.kind));
    out += Field(MSG_FIELD_STORE, StoreWord(s.store));
    out += Field(MSG_FIELD_WHERE, WhereKept(s));
    out += Field(MSG_FIELD_SET, SetWord(s));
    out += Field(MSG_FIELD_VENUE, VenueWord(s));
    // Each reader rule adds its own line, quoting the fallback readers use. note and notInFile are
    // message numbers, and a zero one adds no line.
    if (s.rule == Rule::NonZero)
        out += Field(MSG_FIELD_READERS, Text(MSG_READERS_NONZERO, {std::to_string(s.fallback)}));
    if (s.rule == Rule::GreaterThanZero)
        out += Field(MSG_FIELD_READERS, Text(MSG_READERS_POSITIVE, {std::to_string(s.fallback)}));
    if (s.rule == Rule::ProfileText)
        out += Field(MSG_FIELD_READERS, Text(MSG_READERS_PROFILE));
    if (s.note)
        out += Field(MSG_FIELD_NOTE, Text(s.note));
    if (s.notInFile)
        out += Field(MSG_FIELD_NOT_IN_FILES, Text(s.notInFile));
    return out;
}

int UnknownName(const std::string& name) { return Fail(kBadInput, UnknownNameMessage(name)); }

// The value a reader gets when nothing is stored, as JSON; null when there is none.
Json DefaultValueJson(const Setting& s) {
    // Derived settings have no stored default, so they give null; a text's default is the empty
    // string; a number's default comes from DefaultOf on its fact.
    if (s.store == Store::Derived)
        return nullptr;
    if (s.kind == Kind::Text)
        return "";
    return static_cast<long long>(tavix::settings::DefaultOf(*s.fact));
}

Json AcceptsJson(const Setting& s) {
    if (!Settable(s))
        return nullptr;
    // A number setter reports its fact's range, and a text setter reports the fact's max as a byte
    // limit.
    if (s.writeNumber)
        return {{"min", s.fact->min}, {"max", s.fact->max}};
    return {{"max_bytes", s.fact->max}, {"control_characters", false}};
}

std::string ShowTable(const Reader& reader) {
    std::vector<std::vector<std::string>> rows = {
        {Text(MSG_COL_NAME), Text(MSG_COL_VALUE), Text(MSG_COL_STORE), Text(MSG_COL_DEFAULT)}};
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        const Reading r = reader.Read(s);
        std::string value = ShownUtf8(s, r);
        // For a non-default number, the default is appended to the shown value so both can be seen
        // side by side.
        if (r.isDefault == IsDefault::No && s.kind != Kind::Text)
            value = Text(MSG_SHOW_DEFAULT_IS, {value, std::to_string(tavix::settings::DefaultOf(*s.fact))});
        rows.push_back({s.name, value, StoreWord(r.store), DefaultWord(r.isDefault)});
    }
    // The value column gets what the others leave of the console's width.
    size_t others = 0;
    // The widest cell of columns 0, 2 and 3 is added up, with 2 blanks after columns 0 and 2 but
    // none after the last. Widths 20, 8 and 7 give 39, leaving 100 − 39 − 2 = 59 columns for the
    // value. When the others leave less than 10, room is 10 and the line may pass 100 columns.
    for (size_t c : {size_t(0), size_t(2), size_t(3)}) {
        size_t widest = 0;
        for (const auto& row : rows)
            widest = std::max(widest, DisplayWidth(row[c]));
        others += widest + (c == 3 ? 0 : 2);
    }
    const size_t room = kConsoleColumns > others + 2 + 10 ? kConsoleColumns - others - 2 : 10;
    for (auto& row : rows)
        row[1] = CutToWidth(row[1], room);
    return Table(rows);
}

std::string ShowLong(const Reader& reader) {
    std::string out;
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        const Reading r = reader.Read(s);
        // Only the "name = value" line is cut to the console width; the description lines are not.
        out += CutToWidth(std::string(s.name) + " = " + ShownUtf8(s, r), kConsoleColumns) + "\n";
        out += Description(s) + "\n";
    }
    return out;
}

}  // namespace

std::string Usage() { return Text(MSG_USAGE) + AnsiToUtf8(kStoreUsage) + Text(MSG_USAGE_TAIL); }

// With no argument it prints the usage and one row per setting. With one argument it prints that
// setting's description. More arguments fail, naming the second.
int Help(const std::vector<std::string>& args) {
    if (args.size() > 1)
        return Fail(kBadInput, Text(MSG_HELP_TAKES_ONE, {AnsiToUtf8(args[1])}));
    if (args.size() == 1) {
        const Setting* s = FindSetting(args[0]);
        if (!s)
            return UnknownName(args[0]);
        Say(std::string(s->name) + "\n" + Description(*s));
        return kOk;
    }
    std::vector<std::vector<std::string>> rows = {{Text(MSG_COL_NAME), Text(MSG_COL_TYPE), Text(MSG_COL_STORE),
                                                   Text(MSG_COL_SET), Text(MSG_COL_FILE), Text(MSG_COL_WHERE)}};
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        rows.push_back({s.name, KindWord(s.kind), StoreWord(s.store), SetWord(s), FileWord(s), WhereKept(s)});
    }
    Say(Usage() + Text(MSG_HELP_ABOUT) + Table(rows));
    return kOk;
}

int Show(const std::vector<std::string>& args) {
    bool json = false, detailed = false;
    for (const std::string& a : args) {
        // --json and --long may each appear once and not together; any repeat, any combination or
        // any other word fails.
        if (SameWord(a, "--json") && !json && !detailed)
            json = true;
        else if (SameWord(a, "--long") && !json && !detailed)
            detailed = true;
        else
            return Fail(kBadInput, Text(MSG_SHOW_TAKES, {AnsiToUtf8(a)}));
    }
    const Location where = FindLocation();
    // The Reader lives until every setting is read, keeping a missing store unmade for all the
    // reads.
    const Reader reader(where);
    if (!json) {
        std::string out;
        for (const std::string& line : LocationLines(where))
            out += line + "\n";
        Say(out + "\n" + (detailed ? ShowLong(reader) : ShowTable(reader)));
        return kOk;
    }
    Json settings = Json::object();
    for (int i = 0; i < kSettingCount; ++i) {
        const Setting& s = kSettings[i];
        const Reading r = reader.Read(s);
        Json entry = {{"value", ValueJson(s, r)}};
        // Text and address settings never get a "text" field, and an empty readable form is left
        // out.
        if (s.kind != Kind::Text && s.kind != Kind::Address) {
            const std::string readable = Readable(s, r.number);
            if (!readable.empty())
                entry["text"] = readable;
        }
        entry["store"] = StoreName(r.store);
        entry["default"] = DefaultJson(r.isDefault);
        entry["settable"] = Settable(s);
        entry["default_value"] = DefaultValueJson(s);
        entry["accepts"] = AcceptsJson(s);
        entry["meaning"] = MeaningOf(s);
        settings[s.name] = entry;
    }
    const Json doc = {{"where", LocationJson(where)}, {"settings", settings}};
    // ensure_ascii false writes non-ASCII characters as UTF-8. The replace handler turns invalid
    // UTF-8 in a stored value into a replacement character instead of making dump throw.
    WriteRaw(doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    return kOk;
}

// get NAME prints the value as show does; get --raw NAME prints only what
// the getter gives: a number in decimal, a text's bytes unchanged.
int Get(const std::vector<std::string>& args) {
    bool raw = false;
    std::vector<std::string> names;
    for (const std::string& a : args) {
        // Only the first --raw is taken as the option; a second one counts as a name and then
        // fails as an extra argument.
        if (SameWord(a, "--raw") && !raw)
            raw = true;
        else
            names.push_back(a);
    }
    if (names.empty())
        return Fail(kBadInput, Text(MSG_GET_NEEDS_NAME));
    if (names.size() > 1)
        return Fail(kBadInput, Text(MSG_GET_TAKES_ONE, {AnsiToUtf8(names[1])}));
    const Setting* s = FindSetting(names[0]);
    if (!s)
        return UnknownName(names[0]);
    const Reader reader(FindLocation());
    // The read happens through a short-lived Reader, so a store that is not there is not made by
    // get.
    const Reading r = reader.Read(*s);
    // The value goes out in the code page the library speaks, as other
    // programs of the PC have it.
    if (!raw)
        WriteOut(Shown(*s, r) + "\n");
    else if (s->kind == Kind::Text)
        WriteRaw(r.text + "\n");
    else
        WriteRaw(std::to_string(r.number) + "\n");
    return kOk;
}

int Set(const std::vector<std::string>& args) {
    bool force = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        // As with --raw, a repeated --force is kept as an argument and fails the argument count.
        if (SameWord(a, kForceOption) && !force)
            force = true;
        else
            rest.push_back(a);
    }
    if (rest.empty())
        return Fail(kBadInput, Text(MSG_SET_NEEDS_NAME));
    const Setting* s = FindSetting(rest[0]);
    if (!s)
        return UnknownName(rest[0]);
    const std::string name = s->name;
    // The settable check comes before the count checks, so a setting that cannot be set is refused
    // even when no value was given.
    const std::string refused = NotSettable(*s);
    if (!refused.empty())
        return Fail(kBadInput, refused);
    if (rest.size() < 2)
        return Fail(kBadInput, Text(MSG_SET_NEEDS_VALUE, {name}));
    if (rest.size() > 2)
        return Fail(kBadInput, Text(MSG_SET_TAKES_ONE, {AnsiToUtf8(rest[2])}));
    const std::string& given = rest[1];

    const CheckedValue checked = CheckValue(*s, given, force);
    if (!checked.ok)
        return Fail(kBadInput, checked.outOfRange ? Text(MSG_FORCE_HINT, {checked.reason}) : checked.reason);
    const Value& value = checked.value;
    const WriteOutcome outcome = WriteValue(*s, value);
    const Location where = FindLocation();
    const std::string target = WriteTarget(*s, where);
    // The failure message names the store or file the write was aimed at.
    if (!outcome.ok)
        return Fail(kFailed, WriteFailure(*s, outcome, target));

    // What every reader now gets, which need not be what was given.
    std::string out;
    if (ReadsBack(*s)) {
        const Reading now = s->read();
        out = name + " = " + ShownUtf8(*s, now) + "\n";
        // Number setters compare numbers and text setters compare text with what was typed. A
        // difference is noted unless the rule is AsStored.
        const bool same = s->writeNumber ? now.number == value.number : now.text == given;
        if (!same && s->rule != Rule::AsStored)
            out += Text(MSG_SET_STORED_AS_GIVEN,
                        {s->writeNumber ? std::to_string(value.number) : "'" + AnsiToUtf8(Printable(given)) + "'"});
    } else {
        // A setting that cannot be read back echoes the typed value, made printable.
        out = name + " = " + AnsiToUtf8(Printable(given)) + "\n";
    }
    if (s->note)
        out += "  (" + Text(s->note) + ")\n";
    out += Text(MSG_SET_WRITTEN_TO, {target});
    Say(out);
    // The warning is only advice: the write has succeeded, and the status stays kOk.
    if (s->writesTo == Store::ConfigFile && where.agentPrograms.empty())
        SayErr(Text(MSG_SET_NO_AGENT_WARNING, {AnsiToUtf8(where.hostFolder)}));
    return kOk;
}

}  // namespace tavixcfg
