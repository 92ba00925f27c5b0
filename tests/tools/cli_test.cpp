// tavixcfg.exe run for real, from agent folders of its own, under Wine.
#include "agent.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tcs_tools_test {
namespace {

using Json = nlohmann::ordered_json;
using tcs_test::DirectoryExists;
using tcs_test::FileExists;
using tcs_test::Lines;

// Columns of a table row: separated by two spaces or more.
std::vector<std::string> Columns(const std::string& row) {
    // Splits a table row at every run of two or more spaces, so a value with single spaces such as
    // "R-77 x" stays one column. For "NAME  VALUE  STORE" the first find stops at 4 and gives
    // "NAME", the skip moves to 6 and the next find gives "VALUE", and so on. An empty row gives
    // an empty vector, which callers test before reading cols[0].
    std::vector<std::string> cols;
    size_t i = 0;
    while (i < row.size()) {
        // With no further double space the rest of the row is the last column.
        size_t end = row.find("  ", i);
        if (end == std::string::npos)
            end = row.size();
        cols.push_back(row.substr(i, end - i));
        // Skips the whole gap, however wide the padding. When only spaces are left, this returns
        // npos and the loop ends, so trailing padding never adds an empty last column.
        i = row.find_first_not_of(' ', end);
        if (i == std::string::npos)
            break;
    }
    return cols;
}

Json ParsedJson(const std::string& text) {
    // Parsing without exceptions returns a discarded value for bad text, so unparsable tool output
    // fails this EXPECT and the test goes on instead of throwing.
    Json doc = Json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << text;
    return doc;
}

// show --json whole: where the agent's files are, and the settings.
Json ShowDocument(const Agent& agent) {
    // Exit code and parse result are only EXPECTed, not ASSERTed, so the caller still gets a value
    // to look into when the tool fails.
    const ToolRun run = agent.Tool({"show", "--json"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const Json doc = ParsedJson(run.out);
    // Both top-level members must be there. A failure here is not fatal, so ShowJson checks the
    // shape again before reading "settings".
    EXPECT_TRUE(doc.is_object() && doc.contains("where") && doc.contains("settings")) << run.out;
    return doc;
}

// Its settings: name -> {value, store, default, settable}.
Json ShowJson(const Agent& agent) {
    const Json doc = ShowDocument(agent);
    // Falls back on an empty object so later lookups go through Entry's contains check instead of
    // indexing into a non-object.
    return doc.is_object() && doc.contains("settings") ? doc["settings"] : Json::object();
}

const Json& Entry(const Json& doc, const std::string& name) {
    // A static object, because the function returns a reference and a local would not outlive the
    // call.
    static const Json missing = Json::object();
    EXPECT_TRUE(doc.contains(name)) << name;
    // A name not in the document counts as a test failure through the EXPECT above, and the caller
    // still gets an object back.
    return doc.contains(name) ? doc[name] : missing;
}

using tcs_test::Hex;

// The whole buffer the probe's getter call left, as hex.
std::string ProbeBufferHex(const Agent& agent, const std::string& command) {
    // The probe prints one line per command. The hex of its buffer is whatever follows the last
    // tab.
    const ToolRun run = agent.Probe({command});
    // With no output the line is empty. rfind then gives npos, npos + 1 wraps to 0, and the result
    // is the empty string.
    const std::string line = Lines(run.out).empty() ? "" : Lines(run.out).front();
    // Everything after the last tab is taken, so a line with no tab at all comes back whole.
    return line.substr(line.rfind('\t') + 1);
}

std::string Get(const Agent& agent, const std::string& name) {
    const ToolRun run = agent.Tool({"get", name});
    EXPECT_EQ(run.exitCode, 0u) << name << ": " << run.err;
    // get ends its answer with one newline, and only that last character is dropped: "80\n" gives
    // "80", and empty output gives "".
    return run.out.empty() ? "" : run.out.substr(0, run.out.size() - 1);  // without its newline
}

TEST(Tavixcfg, FreshAgentShowsEveryStoredValueAtItsDefault) {
    Agent agent("fresh");
    // Nothing has been set in this agent folder, so every value should be the library's default.
    const Json doc = ShowJson(agent);

    struct Expected {
        const char* name;
        double value;
        const char* store;
    };
    // Each row holds a name, the number a fresh agent reports for it, and the store show names as
    // its home.
    const Expected numbers[] = {
        {"LogServerPort", 10088, "config file"},
        {"ProberDownLoadPort", -1, "config file"},
        {"LastActiveTime", 0, "config file"},
        {"LastFaiLedTime", 0, "config file"},
        {"CenterPort", 80, "env store"},
        {"CenterUdpPort", 8000, "env store"},
        {"HandshakeInterval", 60, "env store"},
        {"SnapScreenFrequency", 15, "env store"},
        {"DuplicateAlarmSwitch", 0, "env store"},
        {"DuplicateAlarmTime", 60, "env store"},
        {"DownFileServerPort", 10022, "env store"},
        {"OnlineMachineNo", 0, "env store"},
        {"OutsideIP", 0, "env store"},
        {"TerminalOnline", 0, "env store"},
        {"RserviceFunctionFlag", -1, "env store"},
        {"CenterTimeSync", -1, "env store"},
        {"TimeOffset", 0, "env store"},
        {"QQFunc", 0, "process"},
        {"P2POnLineStatus", 0, "process"},
        {"SyncTimeMem", 0, "process"},
    };
    // ASSERT ends the test at the first value that is not a number, so get<double> below never
    // sees a wrong type.
    for (const Expected& e : numbers) {
        const Json& entry = Entry(doc, e.name);
        ASSERT_TRUE(entry["value"].is_number()) << e.name;
        // Compared as double. Every expected value here is a whole number, so the comparison is
        // exact.
        EXPECT_EQ(entry["value"].get<double>(), e.value) << e.name;
        EXPECT_EQ(entry["store"], e.store) << e.name;
        EXPECT_EQ(entry["default"], true) << e.name;
    }
    // Text settings start out empty and count as defaults.
    for (const char* name : {"LogServerAddr", "ProberDownLoadHost", "CenterAddr", "UnitIdentity", "UnitRegistCode",
                             "CurrentUser", "CurrentUserInfo", "LocalHostName"}) {
        const Json& entry = Entry(doc, name);
        EXPECT_EQ(entry["value"], "") << name;
        EXPECT_EQ(entry["default"], true) << name;
    }
    // SetupPath reports the agent folder itself rather than a stored value.
    EXPECT_EQ(Entry(doc, "SetupPath")["value"], agent.dir());
    // A null default means the setting has no default to compare with. The table writes it as "-".
    EXPECT_TRUE(Entry(doc, "SetupPath")["default"].is_null());
    EXPECT_EQ(Entry(doc, "UpLoadFilePath")["value"], agent.dir() + "\\Files");
    // Nothing configured: the communication address falls back on discovery.
    EXPECT_EQ(Entry(doc, "CommuAddrStr")["store"], "derived");
    EXPECT_EQ(Entry(doc, "CommuAddrStr")["default"], true);
    EXPECT_EQ(Entry(doc, "ProberDownLoadHostPortFromSureName")["value"], "");  // no MeskApi.dll
    // Only the type is checked, not the value itself.
    EXPECT_TRUE(Entry(doc, "SyncTime")["value"].is_number());
    // The numbers stay exact; a person's spelling stands beside them.
    EXPECT_EQ(Entry(doc, "OutsideIP")["text"], "0.0.0.0");
    EXPECT_EQ(Entry(doc, "CenterTimeSync")["text"], "-1 s");

    // It says where it looked.
    const Json where = ShowDocument(agent)["where"];
    // "where" reports the agent's folder, its configuration file path with whether that file
    // exists, the store file, and the agent programs found in the folder.
    EXPECT_EQ(where["host_folder"], agent.dir());
    EXPECT_EQ(where["config_file"]["path"], agent.ConfigFile());
    EXPECT_EQ(where["config_file"]["exists"], false);
    EXPECT_EQ(where["store"]["path"], agent.storeDir() + "\\store.dat");
    // The only agent program in this test folder is the probe.
    EXPECT_EQ(where["agent_programs"], Json::array({"tcs_probe.exe"}));
    // Reading creates no configuration file and no store.
    EXPECT_FALSE(FileExists(agent.ConfigFile()));
    // A show must not have created the store folder.
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));
    EXPECT_EQ(Get(agent, "CenterPort"), "80");
    // Checked again after a get, so a plain read of one env-store value does not create the store
    // either.
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));
}

TEST(Tavixcfg, TableShowsTheSameRowsAsJson) {
    Agent agent("table");
    // A value that differs from its default gives the final find a row to look for.
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "514"}).exitCode, 0u);
    const Json doc = ShowJson(agent);
    // The same settings in the plain table, to be compared row by row with the JSON form.
    const ToolRun run = agent.Tool({"show"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // Where it looked comes first, then a blank line, then the table.
    ASSERT_GE(lines.size(), 4u);
    // The first three lines only need to contain their paths. Any label text around them is free.
    EXPECT_NE(lines[0].find(agent.dir()), std::string::npos) << run.out;
    EXPECT_NE(lines[1].find(agent.ConfigFile()), std::string::npos) << run.out;
    EXPECT_NE(lines[2].find(agent.storeDir() + "\\store.dat"), std::string::npos) << run.out;
    EXPECT_EQ(lines[3], "");
    // After the four header lines are dropped, lines[0] is the column header and lines[i + 1]
    // belongs to the i-th JSON member. This pairing relies on ordered_json keeping the tool's own
    // order.
    lines.erase(lines.begin(), lines.begin() + 4);
    // One header line plus one line per setting, with no extra trailer line.
    ASSERT_EQ(lines.size(), doc.size() + 1);
    EXPECT_EQ(Columns(lines[0]), (std::vector<std::string>{"NAME", "VALUE", "STORE", "DEFAULT"}));
    size_t i = 0;
    for (auto member = doc.begin(); member != doc.end(); ++member, ++i) {
        const std::vector<std::string> cols = Columns(lines[i + 1]);
        const Json& entry = member.value();
        // Only three columns are required, because an empty VALUE merges into the gap next to it
        // and drops out of the split.
        ASSERT_GE(cols.size(), 3u) << lines[i + 1];
        EXPECT_EQ(cols.front(), member.key());
        // An empty value leaves its column blank: store and default are the last two.
        EXPECT_EQ(cols[cols.size() - 2], entry["store"]) << lines[i + 1];
        const Json& d = entry["default"];
        // A null default is written "-", true is "yes" and false is "no".
        EXPECT_EQ(cols.back(), d.is_null() ? "-" : d.get<bool>() ? "yes" : "no") << lines[i + 1];
    }
    // The exact run of spaces pins where the VALUE column starts for this name, so a change in
    // padding width shows up here.
    EXPECT_NE(run.out.find("CenterPort                          514"), std::string::npos) << run.out;
}

// Every getter of the export table has its row, named by its noun, and set
// is offered exactly where a setter exists.
TEST(Tavixcfg, HelpNamesEveryGetterAndOffersSetWhereASetterExists) {
    // TCS_EXPORTS_TABLE is a path given at build time to a text listing of the library's exports.
    std::ifstream table(TCS_EXPORTS_TABLE);
    ASSERT_TRUE(table) << TCS_EXPORTS_TABLE;
    std::set<std::string> getters, setters;
    // Only lines whose first token starts with a digit and whose second token starts with '?' are
    // kept. Headers and other text are skipped.
    for (std::string line; std::getline(table, line);) {
        std::istringstream row(line);
        std::string ordinal, name;
        if (!(row >> ordinal >> name) || ordinal[0] < '0' || ordinal[0] > '9' || name[0] != '?')
            continue;
        // The text between the leading '?' and the first '@' is the plain function name. For
        // example, "?GetCenterPort@@..." gives "GetCenterPort".
        const std::string function = name.substr(1, name.find('@') - 1);
        // Drops the three-letter prefix, so "GetCenterPort" and "SetCenterPort" both give
        // "CenterPort".
        const std::string noun = function.substr(3);
        // This one setter does not follow the naming rule, so it is mapped by hand to the noun of
        // its getter.
        if (function == "setSyncTime")
            setters.insert("SyncTimeMem");  // it sets what GetSyncTimeMem returns
        else if (function.compare(0, 3, "Get") == 0)
            getters.insert(noun);
        else
            setters.insert(noun);
    }
    // Guards the parsing itself: if the table format changed and rows were skipped, the count
    // would fall.
    ASSERT_EQ(getters.size(), 35u);

    Agent agent("help");
    const ToolRun run = agent.Tool({"help"});
    ASSERT_EQ(run.exitCode, 0u);
    // Rows of help come only after the line whose first column is NAME. The fourth column says how
    // a value is set, and "-" means it cannot be.
    std::map<std::string, std::string> listed;  // name -> SET column
    bool inTable = false;
    for (const std::string& line : Lines(run.out)) {
        const std::vector<std::string> cols = Columns(line);
        if (!cols.empty() && cols[0] == "NAME") {
            inTable = true;
            continue;
        }
        // Rows with fewer than four columns, such as blank lines or wrapped text, are not taken as
        // names.
        if (inTable && cols.size() >= 4)
            listed[cols[0]] = cols[3];
    }
    std::set<std::string> names;
    for (const auto& l : listed)
        names.insert(l.first);
    // The names must match exactly: no getter is left out and help lists nothing that has no
    // getter.
    EXPECT_EQ(names, getters);
    // A name that has a setter must offer a way to set it, and any other name must show "-".
    for (const auto& l : listed) {
        if (setters.count(l.first))
            EXPECT_NE(l.second, "-") << l.first;
        else
            EXPECT_EQ(l.second, "-") << l.first;
    }
}

TEST(Tavixcfg, SetThenGetRoundTrips) {
    Agent agent("roundtrip");
    // shown: what get prints after; a trailing * stands for any readable text beside the number.
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
        const char* store;
    };
    // A null value checks get only. Cases run in order on one agent, so later cases see earlier
    // writes: CommuAddr reads what CommuAddrStr was just given.
    const Case cases[] = {
        {"CenterPort", "514", "514", "env store"},
        {"centerport", "-5", "-5", "env store"},  // names ignore case; no range is imposed
        {"CenterPort", "0", "80", "env store"},   // a stored 0 reads as the default
        {"CenterUdpPort", "2147483647", "2147483647", "env store"},
        {"HandshakeInterval", "-2147483648", "-2147483648", "env store"},
        {"SnapScreenFrequency", "-5", "15", "env store"},
        {"DuplicateAlarmSwitch", "1", "1", "env store"},
        {"DuplicateAlarmTime", "+30", "30", "env store"},
        {"DownFileServerPort", "10023", "10023", "env store"},
        {"OnlineMachineNo", "007", "7", "env store"},
        {"RserviceFunctionFlag", "5", "5", "env store"},
        {"CenterAddr", "10.8.0.1", "10.8.0.1", "env store"},
        {"UnitIdentity", "3301020001", "3301020001", "env store"},
        {"UnitRegistCode", "R-77 x", "R-77 x", "env store"},
        {"CurrentUser", "", "", "env store"},
        {"LogServerAddr", "log.example.net", "log.example.net", "config file"},
        {"LOGSERVERPORT", "514", "514", "config file"},
        {"ProberDownLoadHost", "dl.example.net", "dl.example.net", "config file"},
        {"ProberDownLoadPort", "0", "0", "config file"},
        {"LastActiveTime", "-5", "-5", "config file"},
        {"lastfailedtime", "1700000000", "1700000000 (*", "config file"},
        {"LogServerAddr", "  \"quoted\"  ", "quoted", "config file"},  // as the profile reader gives it
        {"CommuAddrStr", "192.168.1.5", "192.168.1.5", "config file"},
        {"CommuAddr", nullptr, "192.168.1.5", "derived"},
        // The setter stores a value for other programs; the getter keeps reporting the folder.
        {"SetupPath", "D:\\elsewhere", "<dir>", "derived"},
        {"UpLoadFilePath", "D:\\elsewhere\\up", "<dir>\\Files", "derived"},
    };
    for (const Case& c : cases) {
        // "<dir>" stands for the agent folder, so "<dir>\\Files" becomes the folder plus
        // "\\Files".
        std::string shown = c.shown;
        if (shown.rfind("<dir>", 0) == 0)
            shown = agent.dir() + shown.substr(5);
        // A trailing '*' turns the expected text into a prefix. For example, "1700000000 (*"
        // accepts any text after "1700000000 (".
        const bool prefix = !shown.empty() && shown.back() == '*';
        if (prefix)
            shown.pop_back();
        if (c.value) {
            const ToolRun set = agent.Tool({"set", c.name, c.value});
            EXPECT_EQ(set.exitCode, 0u) << c.name << " " << c.value << ": " << set.err;
            // A successful set writes nothing to standard error.
            EXPECT_EQ(set.err, "");
            // set says what every reader now gets, and where it wrote.
            const std::vector<std::string> lines = Lines(set.out);
            ASSERT_FALSE(lines.empty()) << c.name;
            // The text after " = " on set's first line is compared only when the expected value is
            // not a folder path and not a prefix. An empty expected value, as for CurrentUser, is
            // compared too.
            if (shown.find(agent.dir()) != 0 && !prefix)
                EXPECT_EQ(lines[0].substr(lines[0].find(" = ") + 3), shown) << set.out;
            // Set must name the place it wrote. That is the agent folder for config-file values
            // and the store folder for all others, including the derived SetupPath and
            // UpLoadFilePath.
            EXPECT_NE(set.out.find(std::string(c.store) == "config file" ? agent.dir() : agent.storeDir()),
                      std::string::npos)
                << set.out;
        }
        // The message part runs get a second time, but only when the expectation has already
        // failed.
        if (prefix)
            EXPECT_EQ(Get(agent, c.name).rfind(shown, 0), 0u) << c.name << ": " << Get(agent, c.name);
        else
            EXPECT_EQ(Get(agent, c.name), shown) << c.name;
    }
    const Json doc = ShowJson(agent);
    for (const Case& c : cases) {
        std::string canonical;
        // Names ignore case, so "centerport" and "LOGSERVERPORT" are matched to show's spelling
        // with an invariant, case-insensitive comparison.
        for (auto member = doc.begin(); member != doc.end(); ++member)
            if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, member.key().c_str(), -1, c.name, -1) == CSTR_EQUAL)
                canonical = member.key();
        // Every name used in a case, whatever its spelling, must resolve to a row of show.
        ASSERT_FALSE(canonical.empty()) << c.name;
        EXPECT_EQ(Entry(doc, canonical)["store"], c.store) << c.name;
    }
    // The last CenterPort case stored 0, which reads as 80 and is therefore reported as a default.
    EXPECT_EQ(Entry(doc, "CenterPort")["default"], true) << "a stored 0 reads as the default";
    // "007" was stored as 7, which is not the default.
    EXPECT_EQ(Entry(doc, "OnlineMachineNo")["default"], false);

    const std::string ini = tcs_test::ReadFileText(agent.ConfigFile());
    // The raw file keeps what readers never see: the key written as LogServerPort and
    // LastFaiLedTime whatever case set was given, the quotes around "quoted", and CommuAddrStr
    // stored under LocalAddr.
    for (const char* line : {"LogServerPort=514", "\"quoted\"", "LastFaiLedTime=1700000000", "LocalAddr=192.168.1.5"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST(Tavixcfg, CenterTimeSyncTakesTheCentreTimeAndShowsTheDifference) {
    Agent agent("centretime");
    // A centre clock 100 seconds ahead of this process's clock.
    const long centre = static_cast<long>(std::time(nullptr)) + 100;
    ASSERT_EQ(agent.Tool({"set", "CenterTimeSync", std::to_string(centre)}).exitCode, 0u);
    const long difference = std::stol(Get(agent, "CenterTimeSync"));
    // The reported difference can only shrink as time passes between this line and the tool's own
    // clock read, so up to five seconds of delay is allowed.
    EXPECT_GE(difference, 95);
    EXPECT_LE(difference, 100);
}

TEST(Tavixcfg, TextsGoToTheStoreWithTheirTerminatingZero) {
    Agent agent("terminated");
    // Each of these four texts lives in the environment store.
    for (const char* name : {"CurrentUser", "CenterAddr", "UnitIdentity", "UnitRegistCode"})
        ASSERT_EQ(agent.Tool({"set", name, "abc"}).exitCode, 0u) << name;
    // The probe fills its buffer with cc first: exactly "abc" and its zero arrive.
    for (const char* getter : {"GetCurrentUser|8", "GetCenterAddr|8", "GetUnitIdentity|8", "GetUnitRegistCode|8"})
        EXPECT_EQ(ProbeBufferHex(agent, getter), "61626300cccccccc") << getter;
}

TEST(Tavixcfg, LongestTextsGoInWholeAndOneByteMoreIsRefused) {
    Agent agent("longest");
    // 4095 bytes is the longest accepted text. With a terminating zero it makes 4096.
    const std::string longest(4095, 'x');
    // One env-store text and two config-file texts, so both write paths are checked at the limit.
    for (const char* name : {"UnitIdentity", "LogServerAddr", "CommuAddrStr"}) {
        const ToolRun set = agent.Tool({"set", name, longest});
        EXPECT_EQ(set.exitCode, 0u) << name << ": " << set.err;
        EXPECT_EQ(Get(agent, name), longest) << name;
        const ToolRun tooLong = agent.Tool({"set", name, longest + "y"});
        // Exit 2 marks refused input, not a failed write.
        EXPECT_EQ(tooLong.exitCode, 2u) << name;
        EXPECT_NE(tooLong.err.find("at most 4095 bytes"), std::string::npos) << tooLong.err;
        EXPECT_EQ(Get(agent, name), longest) << name << " was changed by a refused set";
    }
}

TEST(Tavixcfg, BadInputGetsOneLineExit2AndWritesNothing) {
    Agent agent("badinput");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // One byte over the longest accepted text.
    const std::string tooLong(4096, 'x');
    const Case cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"help", "CenterPort", "x"}, "unexpected 'x'"},
        {{"help", "NoSuchThing"}, "unknown name 'NoSuchThing'"},
        {{"--version", "x"}, "unexpected 'x'"},
        {{"doctor", "--xml"}, "unexpected '--xml'"},
        {{"export", "a", "b"}, "unexpected 'b'"},
        {{"apply"}, "apply needs a FILE"},
        {{"apply", "--chek", "f"}, "unknown option '--chek'"},
        {{"apply", "nosuchfile.json"}, "cannot read nosuchfile.json"},
        // a message repeats the input with its control characters escaped: still one line
        {{"get", "Center\nPort"}, "unknown name 'Center\\x0aPort'"},
        {{"set", "CenterPort", "1\r\n2"}, "not '1\\x0d\\x0a2'"},
        {{"show", "--xml"}, "unexpected '--xml'"},
        {{"show", "--json", "x"}, "unexpected 'x'"},
        {{"get"}, "get needs a NAME"},
        {{"get", "NoSuchThing"}, "unknown name 'NoSuchThing'"},
        {{"get", "CenterPort", "x"}, "unexpected 'x'"},
        {{"set"}, "set needs a NAME and a VALUE"},
        {{"set", "NoSuchThing", "1"}, "unknown name 'NoSuchThing'"},
        {{"set", "CenterPort"}, "set CenterPort needs a VALUE"},
        {{"set", "CenterAddr"}, "set CenterAddr needs a VALUE"},
        {{"set", "CenterPort", "1", "2"}, "unexpected '2'"},
        // read-only values
        {{"set", "OutsideIP", "1"}, "OutsideIP is read-only"},
        {{"set", "TerminalOnline", "1"}, "TerminalOnline is read-only"},
        {{"set", "CurrentUserInfo", "x"}, "CurrentUserInfo is read-only"},
        {{"set", "LocalHostName", "pc"}, "LocalHostName is read-only"},
        {{"set", "TimeOffset", "1"}, "TimeOffset is read-only"},
        {{"set", "LocalAddr", "1.2.3.4"}, "LocalAddr is read-only"},
        {{"set", "CommuAddr", "1.2.3.4"}, "CommuAddr is read-only"},
        {{"set", "SyncTime", "1"}, "SyncTime is read-only"},
        {{"set", "ProberDownLoadHostPortFromSureName", "x"}, "is read-only"},
        // values of each process
        {{"set", "QQFunc", "1"}, "QQFunc cannot be set from tavixcfg"},
        {{"set", "P2POnLineStatus", "1"}, "P2POnLineStatus cannot be set from tavixcfg"},
        {{"set", "SyncTimeMem", "1"}, "SyncTimeMem cannot be set from tavixcfg"},
        // numbers
        {{"set", "CenterPort", "abc"}, "CenterPort takes a whole number"},
        {{"set", "CenterPort", ""}, "whole number"},
        {{"set", "CenterPort", "12x"}, "whole number"},
        {{"set", "CenterPort", "0x10"}, "whole number"},
        {{"set", "CenterPort", " 5"}, "whole number"},
        {{"set", "CenterPort", "1.5"}, "whole number"},
        {{"set", "CenterPort", "-"}, "whole number"},
        {{"set", "LogServerPort", "2147483648"}, "LogServerPort takes a whole number"},
        {{"set", "LastActiveTime", "-2147483649"}, "whole number"},
        {{"set", "CenterTimeSync", "4294967296"}, "whole number"},
        {{"set", "CenterPort", "99999999999999999999999"}, "whole number"},
        // texts
        {{"set", "UnitIdentity", tooLong}, "UnitIdentity takes at most 4095 bytes"},
        {{"set", "LogServerAddr", tooLong}, "LogServerAddr takes at most 4095 bytes"},
        {{"set", "SetupPath", tooLong}, "at most 4095 bytes"},
        {{"set", "LogServerAddr", "a\nb"}, "LogServerAddr cannot hold a line break"},
        {{"set", "ProberDownLoadHost", "a\rb"}, "cannot hold a line break"},
        {{"set", "CommuAddrStr", "1.2.3.4\r\nLogServerPort=1"}, "cannot hold a line break"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " [" + a.substr(0, 20) + "]";
        SCOPED_TRACE(shown);
        const ToolRun run = agent.Tool(c.args);
        // Every case is refused as bad input with exit 2, and nothing goes to standard output.
        EXPECT_EQ(run.exitCode, 2u) << shown;
        EXPECT_EQ(run.out, "") << shown;
        const std::vector<std::string> lines = Lines(run.err);
        // Exactly one line on standard error, even for input that itself holds line breaks.
        ASSERT_EQ(lines.size(), 1u) << shown << "\n" << run.err;
        EXPECT_EQ(lines[0].rfind("tavixcfg: ", 0), 0u) << run.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << shown << "\n" << run.err;
        // The one agent is shared by all cases, so this also catches a write made by any earlier
        // case.
        EXPECT_FALSE(FileExists(agent.ConfigFile())) << shown;
        EXPECT_FALSE(DirectoryExists(agent.storeDir())) << shown << ": the store was opened";
    }
    // No arguments at all: the usage, and the same refusal.
    const ToolRun none = agent.Tool({});
    // Running with no arguments is refused the same way, with the usage text on standard error.
    EXPECT_EQ(none.exitCode, 2u);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("usage: tavixcfg show", 0), 0u) << none.err;
}

TEST(Tavixcfg, StoreAndFileFailuresExit1WithTheResult) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    {
        // A store folder the environment store refuses: its path is too long.
        Agent agent("storefails");
        // Every write through the environment store fails in this folder, while the configuration
        // file stays usable.
        agent.SetStoreDir(agent.dir() + "\\" + std::string(220, 's'));
        const Case cases[] = {
            {{"set", "CenterPort", "1"}, "writing CenterPort to the environment store"},
            {{"set", "UnitIdentity", "x"}, "failed: result -1"},
            {{"set", "CenterTimeSync", "0"}, "result -1"},
            {{"set", "SetupPath", "C:\\x"}, "result -1"},
        };
        for (const Case& c : cases) {
            const ToolRun run = agent.Tool(c.args);
            // A write the store refuses gives exit 1, apart from the exit 2 of bad input, with the
            // library's result in a one-line message.
            EXPECT_EQ(run.exitCode, 1u) << c.args[1];
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        }
        // Getters have no failure of their own: show still lists the defaults.
        const Json doc = ShowJson(agent);
        // The value is compared as a number.
        EXPECT_EQ(Entry(doc, "CenterPort")["value"], 80);
    }
    {
        // A folder in the place of NetbarCfg.ini: every write of the file fails.
        Agent agent("filefails");
        // With a folder standing in the file's place, profile writes into NetbarCfg.ini cannot
        // succeed.
        ASSERT_TRUE(CreateDirectoryA(agent.ConfigFile().c_str(), nullptr));
        // The profile writes report result 0 and the two time values report -1, so the message
        // gives each write's own return value.
        const Case cases[] = {
            {{"set", "LogServerPort", "514"}, "writing LogServerPort to NetbarCfg.ini in "},
            {{"set", "LogServerAddr", "x"}, "result 0"},
            {{"set", "ProberDownLoadHost", "x"}, "result 0"},
            {{"set", "ProberDownLoadPort", "1"}, "result 0"},
            {{"set", "LastActiveTime", "5"}, "failed: result -1"},
            {{"set", "LastFaiLedTime", "5"}, "result -1"},
            {{"set", "CommuAddrStr", "10.0.0.9"}, "result 0"},
        };
        for (const Case& c : cases) {
            const ToolRun run = agent.Tool(c.args);
            EXPECT_EQ(run.exitCode, 1u) << c.args[1];
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
}

// ANSI text as the agents' PCs have it (a user name in GBK): get gives the
// bytes back unchanged, the JSON gives their characters in UTF-8. Wine takes
// the ANSI code page from the locale, so CTest runs this once more under a
// Chinese locale.
TEST(Tavixcfg, JsonCarriesAnsiTextAsUtf8) {
    struct Case {
        UINT codePage;
        const char* ansi;
        const char* utf8;
    };
    const Case cases[] = {
        // Zhang San in GBK
        {936, "\xd5\xc5\xc8\xfd", "\xe5\xbc\xa0\xe4\xb8\x89"},
        // the same bytes in Windows-1252: O tilde, A ring, E grave, y acute
        {1252, "\xd5\xc5\xc8\xfd", "\xc3\x95\xc3\x85\xc3\x88\xc3\xbd"},
    };
    // Picks the case for the ANSI code page this run has. Any other code page skips the test.
    const Case* c = nullptr;
    for (const Case& candidate : cases)
        if (candidate.codePage == GetACP())
            c = &candidate;
    if (!c)
        GTEST_SKIP() << "no case for ANSI code page " << GetACP();

    Agent agent("ansi" + std::to_string(c->codePage));
    // The bytes go in as they are on the narrow command line.
    const ToolRun set = agent.Tool({"set", "CurrentUser", c->ansi});
    ASSERT_EQ(set.exitCode, 0u) << set.err;
    EXPECT_EQ(Get(agent, "CurrentUser"), c->ansi);
    // In a six-byte buffer: the four text bytes, their zero, and one fill byte the getter left
    // alone.
    EXPECT_EQ(ProbeBufferHex(agent, "GetCurrentUser|6"), Hex(c->ansi) + "00cc");
    // Bytes the code page cannot map (a GBK lead byte with no trail byte),
    // stored by another program: the JSON stays valid all the same.
    const ToolRun stored = agent.Probe({"SetUnitIdentity|ab\\x81\\xff\\x81|6"});
    ASSERT_EQ(stored.exitCode, 0u) << stored.out;
    const Json doc = ShowJson(agent);
    EXPECT_EQ(Entry(doc, "CurrentUser")["value"], c->utf8);
    // Only the first two characters are checked. How the unmappable bytes come out is not fixed
    // here beyond the JSON being valid.
    EXPECT_EQ(Entry(doc, "UnitIdentity")["value"].get<std::string>().substr(0, 2), "ab");
    // A venue file could not give those bytes back: export refuses them.
    if (c->codePage == 936) {
        const ToolRun exported = agent.Tool({"export"});
        EXPECT_EQ(exported.exitCode, 1u);
        EXPECT_NE(exported.err.find("UnitIdentity holds bytes that are not text"), std::string::npos) << exported.err;
    }
    // Text the code page holds goes out as UTF-8 and comes back the same.
    ASSERT_EQ(agent.Tool({"set", "UnitIdentity", c->ansi}).exitCode, 0u);
    const std::string file = agent.dir() + "\\venue.json";
    ASSERT_EQ(agent.Tool({"export", file}).exitCode, 0u);
    // The file carries the text in UTF-8, the same as show --json.
    EXPECT_EQ(ParsedJson(tcs_test::ReadFileText(file))["UnitIdentity"], c->utf8);
    // A different value in between shows that apply really writes and does not just leave the old
    // one.
    ASSERT_EQ(agent.Tool({"set", "UnitIdentity", "other"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"apply", file}).exitCode, 0u);
    // Apply turns the UTF-8 from the file back into the code page's original bytes.
    EXPECT_EQ(Get(agent, "UnitIdentity"), c->ansi);
}

TEST(Tavixcfg, JsonEscapesQuotesBackslashesAndControlBytes) {
    Agent agent("escapes");
    const std::string text =
        "a\"b\\c\td\x01"
        "e/f\x7f";
    // The text holds a quote, a backslash, a tab, byte 01, a slash and byte 7f.
    ASSERT_EQ(agent.Tool({"set", "CenterAddr", text}).exitCode, 0u);
    const Json doc = ShowJson(agent);
    // After parsing, the JSON value must equal the raw bytes, so every escape show wrote decodes
    // back exactly.
    EXPECT_EQ(Entry(doc, "CenterAddr")["value"], text);
    // One value stays on one line of the table.
    EXPECT_EQ(Get(agent, "CenterAddr"), "a\"b\\c\\x09d\\x01e/f\\x7f");
}

// ---- Settings for a whole venue: export and apply ----

std::string StoreFile(const Agent& agent) { return agent.storeDir() + "\\store.dat"; }

// The bytes of the agent's two stores, to show a command changed nothing.
struct Snapshot {
    // The raw contents of the configuration file and the store file.
    std::string ini, store;
    // Presence is recorded apart from contents, so a file that is not there differs from one that
    // is empty.
    bool iniThere, storeThere;
    explicit Snapshot(const Agent& agent)
        : ini(tcs_test::ReadFileText(agent.ConfigFile())),
          store(tcs_test::ReadFileText(StoreFile(agent))),
          iniThere(FileExists(agent.ConfigFile())),
          storeThere(FileExists(StoreFile(agent))) {}
    // Two snapshots are equal only when both files match in contents and in presence.
    bool operator==(const Snapshot& o) const {
        return ini == o.ini && store == o.store && iniThere == o.iniThere && storeThere == o.storeThere;
    }
};

std::string VenueFile(const Agent& agent, const std::string& name, const std::string& text) {
    // The file goes into the agent's own folder. Writing the same name again replaces it.
    const std::string path = agent.dir() + "\\" + name;
    tcs_test::WriteFileText(path, text);
    return path;
}

TEST(Tavixcfg, ExportFromOneAgentAppliesToAnotherAndTwiceChangesNothing) {
    Agent from("venue-from");
    // The first nine values are venue-wide. The last three are per PC and must stay out of the
    // export.
    const std::vector<std::vector<std::string>> sets = {
        {"CenterAddr", "10.8.0.1"},
        {"CenterPort", "9000"},
        {"UnitIdentity", "3301020001"},
        {"UnitRegistCode", "R-77 \"x\"\t\\"},
        {"SnapScreenFrequency", "30"},
        {"LogServerAddr", "10.8.0.2"},
        {"LogServerPort", "514"},
        {"ProberDownLoadHost", "dl.example.net"},
        {"RserviceFunctionFlag", "3"},
        // per PC, so not exported
        {"CurrentUser", "netbar-07"},
        {"CommuAddrStr", "192.168.10.7"},
        {"LastActiveTime", "1700000000"},
    };
    for (const auto& set : sets)
        ASSERT_EQ(from.Tool({"set", set[0], set[1]}).exitCode, 0u) << set[0];

    const std::string file = from.dir() + "\\venue.json";
    // Export with a FILE writes the venue settings there.
    const ToolRun exported = from.Tool({"export", file});
    ASSERT_EQ(exported.exitCode, 0u) << exported.err;
    const Json venue = ParsedJson(tcs_test::ReadFileText(file));
    ASSERT_TRUE(venue.is_object());
    // Export with no FILE prints the same bytes to standard output.
    EXPECT_EQ(from.Tool({"export"}).out, tcs_test::ReadFileText(file)) << "to a file and to standard output alike";
    // None of these names may appear in a venue file, whether they are per PC, read-only, derived
    // or process values.
    for (const char* perPc : {"CurrentUser", "CommuAddrStr", "LastActiveTime", "OutsideIP", "TerminalOnline",
                              "CurrentUserInfo", "LocalHostName", "TimeOffset", "SetupPath", "SyncTime", "QQFunc"})
        EXPECT_FALSE(venue.contains(perPc)) << perPc;
    // Numbers stay JSON numbers, and texts keep quotes, tabs and backslashes exactly.
    EXPECT_EQ(venue["CenterPort"], 9000);
    EXPECT_EQ(venue["UnitRegistCode"], "R-77 \"x\"\t\\");

    Agent to("venue-to");
    const ToolRun first = to.Tool({"apply", file});
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    // Apply prints one "name: old -> new" line per change. An empty old value is written as
    // "(empty)".
    EXPECT_NE(first.out.find("CenterPort: 80 -> 9000\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("UnitIdentity: (empty) -> 3301020001\n"), std::string::npos) << first.out;
    // The first and last match fall at the same place, so the name appears exactly once.
    EXPECT_EQ(first.out.find("LogServerPort"), first.out.rfind("LogServerPort")) << "one line per change";

    const Json a = ShowJson(from), b = ShowJson(to);
    // Every exported name reads on the target exactly as on the source.
    for (auto entry = venue.begin(); entry != venue.end(); ++entry)
        EXPECT_EQ(Entry(b, entry.key())["value"], Entry(a, entry.key())["value"]) << entry.key();
    EXPECT_EQ(Entry(b, "CurrentUser")["value"], "");

    // A second apply of the same file must change no byte of either store.
    const Snapshot before(to);
    const ToolRun second = to.Tool({"apply", file, "--json"});
    ASSERT_EQ(second.exitCode, 0u) << second.err;
    const Json report = ParsedJson(second.out);
    // The JSON report holds changed and changes, and here lists no change.
    EXPECT_EQ(report["changed"], false) << second.out;
    EXPECT_EQ(report["changes"], Json::array());
    EXPECT_EQ(Lines(second.out).size(), 1u) << "one line, for engines that read the last line";
    EXPECT_TRUE(Snapshot(to) == before);
}

// A value readers get as something else is compared as they get it, so a
// second run still changes nothing.
TEST(Tavixcfg, ApplyComparesWhatReadersGet) {
    // Each value is written as readers will see it: centerport 0 reads as CenterPort's default 80,
    // SnapScreenFrequency -3 reads as its default 15, and the quoted LogServerAddr reads as log.
    // The first two match a fresh agent and so are no change.
    Agent agent("venue-readers");
    const std::string file = VenueFile(
        agent, "v.json",
        R"({"centerport": 0, "SnapScreenFrequency": -3, "LogServerAddr": "  \"log\"  ", "CenterAddr": "10.0.0.1"})");
    const ToolRun first = agent.Tool({"apply", file, "--json"});
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    const Json report = ParsedJson(first.out);
    EXPECT_EQ(report["changed"], true);
    // Only the two real changes are reported, each with the value as readers get it.
    EXPECT_EQ(report["changes"], Json::parse(R"([{"name": "LogServerAddr", "old": "", "new": "log"},
                                                 {"name": "CenterAddr", "old": "", "new": "10.0.0.1"}])"));
    const ToolRun second = agent.Tool({"apply", file});
    EXPECT_EQ(second.exitCode, 0u);
    // A plain second run prints a line beginning with "no change".
    EXPECT_EQ(second.out.rfind("no change", 0), 0u) << second.out;
    EXPECT_EQ(Get(agent, "LogServerAddr"), "log");
}

TEST(Tavixcfg, ApplyRefusesABadFileWhole) {
    Agent agent("venue-bad");
    // These earlier values make any partial write of a bad file visible in the snapshot.
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "1234"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "LogServerAddr", "old"}).exitCode, 0u);
    const std::string tooLong(4096, 'x');
    struct Case {
        std::string text;
        const char* message;
    };
    // Each case is a whole file with the message its refusal must contain: JSON syntax, shape,
    // unknown or read-only names, types, ranges, text limits and duplicates that differ only in
    // case.
    const Case cases[] = {
        {"{\"CenterPort\": 80", "not valid JSON"},
        {"", "not valid JSON"},
        {"{\"CenterPort\": 80} x", "not valid JSON"},
        {"{\"CenterAddr\": \"\xc3(\"}", "not valid JSON"},
        {"[1, 2]", "one JSON object"},
        {"{\"CenterPort\": 9, \"Frobnicate\": 1}", "unknown name 'Frobnicate'"},
        {"{\"OutsideIP\": 5}", "OutsideIP is read-only"},
        {"{\"QQFunc\": 1}", "QQFunc cannot be set"},
        {"{\"SetupPath\": \"C:\\\\x\"}", "SetupPath cannot be applied from a file"},
        {"{\"CenterTimeSync\": 0}", "CenterTimeSync cannot be applied from a file"},
        {"{\"CenterPort\": \"9000\"}", "CenterPort takes a whole number"},
        {"{\"CenterPort\": 1.5}", "CenterPort takes a whole number"},
        {"{\"CenterPort\": true}", "CenterPort takes a whole number"},
        {"{\"CenterPort\": 2147483648}",
         "CenterPort takes a whole number from -2147483648 to 2147483647, not 2147483648"},
        {"{\"CenterPort\": -2147483649}", "not -2147483649"},
        {"{\"CenterAddr\": 5}", "CenterAddr takes a text"},
        {"{\"CenterAddr\": null}", "CenterAddr takes a text"},
        {"{\"UnitIdentity\": \"" + tooLong + "\"}", "UnitIdentity takes at most 4095 bytes"},
        {"{\"LogServerAddr\": \"a\\nb\"}", "LogServerAddr cannot hold a line break"},
        {"{\"CenterAddr\": \"a\\u0000b\"}", "CenterAddr cannot hold a zero character"},
        {"{\"CenterPort\": 1, \"centerPORT\": 2}", "CenterPort appears twice"},
        {"{\"CenterPort\": \"x\", \"Frobnicate\": 1}", "CenterPort takes a whole number"},  // the first bad entry
        // a valid entry before a bad one: nothing of it is written either
        {"{\"CenterPort\": 9000, \"LogServerAddr\": \"new\", \"HandshakeInterval\": \"x\"}", "HandshakeInterval takes"},
    };
    // One snapshot taken before all cases. Every run is compared with it, so no case, even with
    // valid entries before its bad one, may write anything.
    const Snapshot before(agent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const std::string file = VenueFile(agent, "bad.json", c.text);
        // The refusal must be the same with --json and with --check: exit 2, nothing on standard
        // output, one line on standard error.
        for (const char* option : {"--json", "--check"}) {
            const ToolRun run = agent.Tool({"apply", file, option});
            EXPECT_EQ(run.exitCode, 2u);
            EXPECT_EQ(run.out, "");
            const std::vector<std::string> lines = Lines(run.err);
            ASSERT_EQ(lines.size(), 1u) << run.err;
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << run.err;
            EXPECT_TRUE(Snapshot(agent) == before);
        }
    }
}

TEST(Tavixcfg, ApplyCheckSaysWhatWouldChangeAndWritesNothing) {
    Agent agent("venue-check");
    const std::string file =
        VenueFile(agent, "v.json", R"({"CenterPort": 9000, "LogServerPort": 514, "CenterUdpPort": 8000})");
    // A fresh PC: not even the store is made.
    const ToolRun fresh = agent.Tool({"apply", file, "--check", "--json"});
    // Two changes, because CenterUdpPort's 8000 already equals its default.
    ASSERT_EQ(fresh.exitCode, 0u) << fresh.err;
    EXPECT_EQ(ParsedJson(fresh.out)["changed"], true);
    EXPECT_EQ(ParsedJson(fresh.out)["changes"].size(), 2u) << fresh.out;
    // A check on a fresh PC makes neither the store folder nor the configuration file.
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));
    EXPECT_FALSE(FileExists(agent.ConfigFile()));

    // The store now exists, so the snapshot covers real store bytes.
    ASSERT_EQ(agent.Tool({"set", "UnitIdentity", "x"}).exitCode, 0u);
    const Snapshot before(agent);
    // The command and its option are matched without regard to case.
    const ToolRun check = agent.Tool({"APPLY", file, "--Check"});
    ASSERT_EQ(check.exitCode, 0u) << check.err;
    EXPECT_NE(check.out.find("CenterPort: 80 -> 9000\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("LogServerPort: 10088 -> 514\n"), std::string::npos) << check.out;
    // A name whose value would not change is left out of the check's list.
    EXPECT_EQ(check.out.find("CenterUdpPort"), std::string::npos) << check.out;
    EXPECT_TRUE(Snapshot(agent) == before);
}

TEST(Tavixcfg, ApplyStopsAtAWriteTheStoreRefusesAndSaysWhatWasWritten) {
    Agent agent("venue-refused");
    // The store cannot be written, but the configuration file can.
    agent.SetStoreDir(agent.dir() + "\\" + std::string(220, 's'));
    const std::string file =
        VenueFile(agent, "v.json", R"({"LogServerPort": 514, "CenterPort": 9000, "UnitIdentity": "u"})");
    // Entries are written in file order. LogServerPort goes to the configuration file first and
    // succeeds, then CenterPort is the first write the store refuses.
    const ToolRun run = agent.Tool({"apply", file, "--json"});
    EXPECT_EQ(run.exitCode, 1u);
    const Json report = ParsedJson(run.out);
    EXPECT_EQ(report["changed"], true);
    EXPECT_EQ(report["failed"], true);
    // The refused entry and every entry after it are listed, in file order.
    EXPECT_EQ(report["not_written"], Json::array({"CenterPort", "UnitIdentity"}));
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("writing CenterPort"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("written: LogServerPort; not written: CenterPort, UnitIdentity"), std::string::npos)
        << run.err;
    // What was written before the failure stays written.
    EXPECT_EQ(Get(agent, "LogServerPort"), "514");
}

// ---- doctor ----

bool EnvironmentCanBeInspected() {
    // Loads environment.dll from the test program's own folder.
    const tavix::UniqueModule environment(
        LoadLibraryA((tcs_test::ThisProgramDirectory() + "\\environment.dll").c_str()));
    // True only when the library loads and has an entry at ordinal 6. MAKEINTRESOURCEA turns the
    // number into an ordinal lookup.
    return environment && GetProcAddress(environment.get(), MAKEINTRESOURCEA(6)) != nullptr;
}

Json Doctor(const Agent& agent, DWORD expectedExit) {
    // The JSON form gives the checks. The plain form run just after must agree with it.
    const ToolRun run = agent.Tool({"doctor", "--json"});
    EXPECT_EQ(run.exitCode, expectedExit) << run.out << run.err;
    const Json doc = ParsedJson(run.out);
    EXPECT_TRUE(doc.contains("healthy") && doc["checks"].is_array()) << run.out;
    // The table says the same, one line per check.
    const ToolRun table = agent.Tool({"doctor"});
    EXPECT_EQ(table.exitCode, expectedExit);
    // The plain form prints exactly one line per check, with no header line.
    EXPECT_EQ(Lines(table.out).size(), doc["checks"].size()) << table.out;
    return doc;
}

// Gathers "check: detail" for every check with the given status, for substring searches.
std::vector<std::string> Details(const Json& doc, const char* status) {
    std::vector<std::string> found;
    for (const Json& c : doc["checks"])
        if (c["status"] == status)
            found.push_back(c["check"].get<std::string>() + ": " + c["detail"].get<std::string>());
    return found;
}

// True when any line holds the text anywhere in it.
bool AnyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(Tavixcfg, DoctorOnAHealthyFolderFindsNoFaultAndTouchesNothing) {
    Agent agent("doctor-healthy");
    ASSERT_EQ(agent.Tool({"set", "LogServerPort", "514"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    // Doctor must leave both files byte for byte as they are.
    const Snapshot before(agent);
    const Json doc = Doctor(agent, 0);
    EXPECT_EQ(doc["healthy"], true);
    // No check at all may fail in a healthy folder.
    EXPECT_EQ(Details(doc, "fail"), std::vector<std::string>{});
    std::set<std::string> names;
    for (const Json& c : doc["checks"])
        names.insert(c["check"]);
    // These six checks must be among those reported.
    for (const char* name : {"host folder", "store", "NetbarCfg.ini", "MeskApi.dll", "local address", "clock offset"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_TRUE(AnyContains(Details(doc, "ok"), agent.ConfigFile())) << doc.dump(2);
    // A missing MeskApi.dll is only a warning, so the folder still counts as healthy.
    EXPECT_TRUE(AnyContains(Details(doc, "warn"), "MeskApi.dll")) << doc.dump(2);
    EXPECT_EQ(doc["where"]["store"]["path"], StoreFile(agent));
    EXPECT_TRUE(Snapshot(agent) == before);
    // Doctor reads the upload folder setting but must not create that folder.
    EXPECT_FALSE(DirectoryExists(agent.dir() + "\\Files"));

    // On a PC with nothing yet, it creates nothing.
    Agent empty("doctor-empty");
    // On an empty PC doctor still exits 0 and creates no store, no configuration file and no
    // upload folder.
    const Json fresh = Doctor(empty, 0);
    EXPECT_FALSE(DirectoryExists(empty.storeDir()));
    EXPECT_FALSE(FileExists(empty.ConfigFile()));
    EXPECT_FALSE(DirectoryExists(empty.dir() + "\\Files"));
}

TEST(Tavixcfg, DoctorNamesEachWarning) {
    Agent agent("doctor-warnings");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    // A leftover damaged copy sitting beside the store.
    tcs_test::WriteFileText(agent.storeDir() + "\\store.corrupt-1", "old damaged bytes");
    tcs_test::WriteFileText(agent.ConfigFile(),
                            "[Network]\r\nLogServerAddr=10.0.0.1\r\nLogServrPort=514\r\n"
                            "[NetWork]\r\nlogserveraddr=10.0.0.2\r\nProberDownLoadPort=12ab\r\n"
                            "LocalAddr=1.2.3.4\x01\r\n[Extra]\r\nA=1\r\n");
    const Snapshot before(agent);
    const Json doc = Doctor(agent, 0);
    // All of these are warnings, so the folder still counts as healthy.
    EXPECT_EQ(doc["healthy"], true);
    const std::vector<std::string> warns = Details(doc, "warn");
    const std::string all = doc.dump(2);
    EXPECT_TRUE(AnyContains(warns, "store.corrupt-1, 20")) << all;  // with its date
    EXPECT_TRUE(AnyContains(warns, "LogServrPort (line 3): a key the library does not use")) << all;
    EXPECT_TRUE(AnyContains(warns, "[NetWork] (line 4) opens again")) << all;
    EXPECT_TRUE(AnyContains(warns, "logserveraddr (line 5) appears again; readers take the one of line 2")) << all;
    EXPECT_TRUE(AnyContains(warns, "ProberDownLoadPort (line 6) is not a whole number")) << all;
    EXPECT_TRUE(AnyContains(warns, "LocalAddr (line 7) holds bytes that are not text")) << all;
    EXPECT_TRUE(AnyContains(warns, "[Extra] (line 8): a section the library does not use")) << all;
    EXPECT_TRUE(AnyContains(warns, "MeskApi.dll is not there")) << all;
    // Doctor touches neither file, even with all these faults present.
    EXPECT_TRUE(Snapshot(agent) == before);
}

TEST(Tavixcfg, DoctorFailsOnADamagedStoreAndLeavesItAsItIs) {
    Agent agent("doctor-damaged");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    std::string bytes = tcs_test::ReadFileText(StoreFile(agent));
    // At least 64 bytes are needed so the whole damaged range lies inside the file.
    ASSERT_GT(bytes.size(), 64u);
    // The first 64 bytes of the store are overwritten with 0x5a.
    for (size_t i = 0; i < 64; ++i)
        bytes[i] = static_cast<char>(0x5a);
    tcs_test::WriteFileText(StoreFile(agent), bytes);

    // Doctor runs before the possible skip, so the two checks of what it left alone hold on every
    // build.
    const ToolRun run = agent.Tool({"doctor", "--json"});
    EXPECT_EQ(tcs_test::ReadFileText(StoreFile(agent)), bytes) << "doctor repaired the store";
    EXPECT_FALSE(FileExists(agent.storeDir() + "\\store.corrupt-1")) << "doctor kept a copy aside";
    // Without that entry, doctor's verdict on the store is not checked.
    if (!EnvironmentCanBeInspected())
        GTEST_SKIP() << "this environment.dll has no inspection entry (ordinal 6)";
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    const Json doc = ParsedJson(run.out);
    EXPECT_EQ(doc["healthy"], false);
    // The failure names the store check and the store file's path.
    EXPECT_TRUE(AnyContains(Details(doc, "fail"), "store: " + StoreFile(agent))) << doc.dump(2);
}

// ---- the command line ----

// Text the ANSI code page cannot hold exactly is refused before anything is
// opened; it would otherwise arrive as '?' or as a look-alike. CTest runs
// this under Windows-1252 and again under GBK.
TEST(Tavixcfg, TextTheCodePageCannotHoldIsRefused) {
    // The agent's name carries the code page, so each code-page run has its own folder.
    Agent agent("codepage" + std::to_string(GetACP()));
    const std::wstring zhangSan = L"\x5f20\x4e09";
    const std::wstring hangul = L"\xd55c";
    const std::wstring fullWidthFive = L"\xff15";
    struct Case {
        std::vector<std::wstring> args;
    };
    // These characters are refused under either code page. Among them, a full-width digit must not
    // pass as an ordinary number.
    std::vector<Case> cases = {
        {{L"set", L"CurrentUser", hangul}},
        {{L"set", L"CenterPort", fullWidthFive}},
        {{L"set", L"UnitIdentity", L"a" + hangul}},
        {{L"get", L"Center" + hangul}},
    };
    // Zhang San is refused only under 1252. Under 936 the code page holds it, as the end of the
    // test shows.
    if (GetACP() == 1252)
        cases.push_back({{L"set", L"CurrentUser", zhangSan}});
    for (const Case& c : cases) {
        // ToolWide passes the arguments as wide strings, so the tool's own conversion to the code
        // page is what gets tested.
        const ToolRun run = agent.ToolWide(c.args);
        EXPECT_EQ(run.exitCode, 2u) << run.out;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        // Each refusal comes before anything is opened, so no store folder appears.
        EXPECT_FALSE(DirectoryExists(agent.storeDir()));
    }
    const ToolRun refused = agent.ToolWide({L"set", L"CurrentUser", hangul});
    // The message names the character by its code point and names the code page.
    EXPECT_NE(refused.err.find("\\u{D55C}"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("code page " + std::to_string(GetACP())), std::string::npos) << refused.err;

    // The same in a venue file.
    const std::string file = VenueFile(agent, "v.json", "{\"UnitIdentity\": \"\xed\x95\x9c\"}");
    // A character in a venue file that the code page cannot hold is refused with exit 2 as well.
    const ToolRun apply = agent.Tool({"apply", file});
    EXPECT_EQ(apply.exitCode, 2u);
    EXPECT_NE(apply.err.find("UnitIdentity has characters that code page"), std::string::npos) << apply.err;
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));

    // What the code page holds goes through.
    if (GetACP() == 936) {
        const ToolRun set = agent.ToolWide({L"set", L"CurrentUser", zhangSan});
        EXPECT_EQ(set.exitCode, 0u) << set.err;
        // Under 936 Zhang San goes through and is stored in GBK, the same bytes
        // JsonCarriesAnsiTextAsUtf8 uses.
        EXPECT_EQ(Get(agent, "CurrentUser"), "\xd5\xc5\xc8\xfd");
    }
}

TEST(Tavixcfg, AnswersLikeAWindowsTool) {
    Agent agent("windows-tool");
    // Commands and options in any case.
    EXPECT_EQ(agent.Tool({"SET", "centerport", "9000"}).exitCode, 0u);
    // get prints the value followed by one newline.
    EXPECT_EQ(agent.Tool({"Get", "CENTERPORT"}).out, "9000\n");
    EXPECT_EQ(ParsedJson(agent.Tool({"SHOW", "--JSON"}).out)["settings"]["CenterPort"]["value"], 9000);
    // "/?" is taken as a help request and exits 0.
    EXPECT_EQ(agent.Tool({"/?"}).exitCode, 0u);

    // help NAME describes that one name.
    const ToolRun help = agent.Tool({"help", "centerport"});
    EXPECT_EQ(help.exitCode, 0u);
    // The first line is the name in its own spelling, whatever case was asked for.
    EXPECT_EQ(Lines(help.out).front(), "CenterPort");
    // The help text names the section and key where the value is kept.
    EXPECT_NE(help.out.find("Network.CenterPort"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("get 80 for a stored 0"), std::string::npos) << help.out;

    // --version: product and file versions from the library's resources.
    const ToolRun version = agent.Tool({"--Version"});
    EXPECT_EQ(version.exitCode, 0u) << version.err;
    // The output must begin with the product name and versions exactly as written here.
    EXPECT_EQ(version.out.rfind("TavixConfigSet 1.0.0.1 (TavixConfigSet.dll file version 6.0.59.1", 0), 0u)
        << version.out;

    // An offset in seconds with a unit beside it.
    ASSERT_EQ(
        agent.Tool({"set", "CenterTimeSync", std::to_string(static_cast<long>(std::time(nullptr)) + 100)}).exitCode,
        0u);
    // 95 to 100 seconds fall within the first minute after 60, so the breakdown reads "1 min"
    // after the seconds.
    EXPECT_NE(Get(agent, "CenterTimeSync").find(" s (1 min "), std::string::npos) << Get(agent, "CenterTimeSync");
}

// The schema shipped for venue files lists exactly the names apply takes,
// with the types tavixcfg checks.
TEST(Tavixcfg, SchemaListsWhatApplyTakes) {
    std::ifstream in(TCS_VENUE_SCHEMA);
    ASSERT_TRUE(in) << TCS_VENUE_SCHEMA;
    // Unlike ParsedJson, this parse throws on a bad schema file.
    const Json schema = Json::parse(in);
    // The schema allows no names beyond those it lists.
    EXPECT_EQ(schema["additionalProperties"], false);

    Agent agent("schema");
    const ToolRun help = agent.Tool({"help"});
    std::set<std::string> exported, applied;
    bool inTable = false;
    for (const std::string& line : Lines(help.out)) {
        const std::vector<std::string> cols = Columns(line);
        if (!cols.empty() && cols[0] == "NAME") {
            inTable = true;
            continue;
        }
        // Help's fifth column says how a name takes part in venue files. Rows without it are
        // skipped.
        if (!inTable || cols.size() < 5)
            continue;
        if (cols[4] == "export")
            exported.insert(cols[0]);
        // A name marked export is also applied. A name marked apply is only applied.
        if (cols[4] == "export" || cols[4] == "apply")
            applied.insert(cols[0]);
    }
    std::set<std::string> listed;
    for (auto p = schema["properties"].begin(); p != schema["properties"].end(); ++p)
        listed.insert(p.key());
    // The schema lists exactly the names apply accepts.
    EXPECT_EQ(listed, applied);

    const Json venue = ParsedJson(agent.Tool({"export"}).out);
    std::set<std::string> inExport;
    for (auto e = venue.begin(); e != venue.end(); ++e) {
        inExport.insert(e.key());
        const Json& type = schema["properties"][e.key()]["type"];
        // Texts must be typed "string" in the schema and numbers "integer".
        EXPECT_EQ(type, e.value().is_string() ? "string" : "integer") << e.key();
    }
    // A fresh agent's export holds exactly the names help marks export.
    EXPECT_EQ(inExport, exported);
}

}  // namespace
}  // namespace tcs_tools_test
