// tavixcfg show, get and help, and the text they carry, run for real under Wine.
#include "cli_fixture.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tcs_tools_test {
namespace {

using tcs_test::DirectoryExists;
using tcs_test::FileExists;
using tcs_test::Hex;
using tcs_test::Lines;

TEST(Tavixcfg, FreshAgentShowsEveryStoredValueAtItsDefault) {
    Agent agent("fresh");
    const Json doc = ShowJson(agent);

    struct Expected {
        const char* name;
        double value;
        const char* store;
    };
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
    for (const Expected& e : numbers) {
        const Json& entry = Entry(doc, e.name);
        ASSERT_TRUE(entry["value"].is_number()) << e.name;
        EXPECT_EQ(entry["value"].get<double>(), e.value) << e.name;
        EXPECT_EQ(entry["store"], e.store) << e.name;
        EXPECT_EQ(entry["default"], true) << e.name;
    }
    for (const char* name : {"LogServerAddr", "ProberDownLoadHost", "CenterAddr", "UnitIdentity", "UnitRegistCode",
                             "CurrentUser", "CurrentUserInfo", "LocalHostName"}) {
        const Json& entry = Entry(doc, name);
        EXPECT_EQ(entry["value"], "") << name;
        EXPECT_EQ(entry["default"], true) << name;
    }
    EXPECT_EQ(Entry(doc, "SetupPath")["value"], agent.dir());
    EXPECT_TRUE(Entry(doc, "SetupPath")["default"].is_null());
    EXPECT_EQ(Entry(doc, "UpLoadFilePath")["value"], agent.dir() + "\\Files");
    // Nothing configured: the communication address falls back on discovery.
    EXPECT_EQ(Entry(doc, "CommuAddrStr")["store"], "derived");
    EXPECT_EQ(Entry(doc, "CommuAddrStr")["default"], true);
    EXPECT_EQ(Entry(doc, "ProberDownLoadHostPortFromSureName")["value"], "");  // no MeskApi.dll
    EXPECT_TRUE(Entry(doc, "SyncTime")["value"].is_number());
    // The numbers stay exact; a person's spelling stands beside them.
    EXPECT_EQ(Entry(doc, "OutsideIP")["text"], "0.0.0.0");
    EXPECT_EQ(Entry(doc, "CenterTimeSync")["text"], "-1 s");

    // It says where it looked.
    const Json where = ShowDocument(agent)["where"];
    EXPECT_EQ(where["host_folder"], agent.dir());
    EXPECT_EQ(where["config_file"]["path"], agent.ConfigFile());
    EXPECT_EQ(where["config_file"]["exists"], false);
    EXPECT_EQ(where["store"]["path"], agent.storeDir() + "\\store.dat");
    EXPECT_EQ(where["agent_programs"], Json::array({"tcs_probe.exe"}));
    // Reading creates no configuration file and no store.
    EXPECT_FALSE(FileExists(agent.ConfigFile()));
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));
    EXPECT_EQ(Get(agent, "CenterPort"), "80");
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));
}

TEST(Tavixcfg, TableShowsTheSameRowsAsJson) {
    Agent agent("table");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "514"}).exitCode, 0u);
    const Json doc = ShowJson(agent);
    const ToolRun run = agent.Tool({"show"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // Where it looked comes first, then a blank line, then the table.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find(agent.dir()), std::string::npos) << run.out;
    EXPECT_NE(lines[1].find(agent.ConfigFile()), std::string::npos) << run.out;
    EXPECT_NE(lines[2].find(agent.storeDir() + "\\store.dat"), std::string::npos) << run.out;
    EXPECT_EQ(lines[3], "");
    lines.erase(lines.begin(), lines.begin() + 4);
    ASSERT_EQ(lines.size(), doc.size() + 1);
    EXPECT_EQ(Columns(lines[0]), (std::vector<std::string>{"NAME", "VALUE", "STORE", "DEFAULT"}));
    size_t i = 0;
    for (auto member = doc.begin(); member != doc.end(); ++member, ++i) {
        const std::vector<std::string> cols = Columns(lines[i + 1]);
        const Json& entry = member.value();
        ASSERT_GE(cols.size(), 3u) << lines[i + 1];
        EXPECT_EQ(cols.front(), member.key());
        // An empty value leaves its column blank: store and default are the last two.
        EXPECT_EQ(cols[cols.size() - 2], entry["store"]) << lines[i + 1];
        const Json& d = entry["default"];
        EXPECT_EQ(cols.back(), d.is_null() ? "-" : d.get<bool>() ? "yes" : "no") << lines[i + 1];
    }
    EXPECT_NE(run.out.find("CenterPort                          514"), std::string::npos) << run.out;
}

// Every getter of the export table has its row, named by its noun, and set
// is offered exactly where a setter exists.
TEST(Tavixcfg, HelpNamesEveryGetterAndOffersSetWhereASetterExists) {
    std::ifstream table(TCS_EXPORTS_TABLE);
    ASSERT_TRUE(table) << TCS_EXPORTS_TABLE;
    std::set<std::string> getters, setters;
    for (std::string line; std::getline(table, line);) {
        std::istringstream row(line);
        std::string ordinal, name;
        if (!(row >> ordinal >> name) || ordinal[0] < '0' || ordinal[0] > '9' || name[0] != '?')
            continue;
        const std::string function = name.substr(1, name.find('@') - 1);
        const std::string noun = function.substr(3);
        if (function == "setSyncTime")
            setters.insert("SyncTimeMem");  // it sets what GetSyncTimeMem returns
        else if (function.compare(0, 3, "Get") == 0)
            getters.insert(noun);
        else
            setters.insert(noun);
    }
    ASSERT_EQ(getters.size(), 35u);

    Agent agent("help");
    const ToolRun run = agent.Tool({"help"});
    ASSERT_EQ(run.exitCode, 0u);
    std::map<std::string, std::string> listed;  // name -> SET column
    bool inTable = false;
    for (const std::string& line : Lines(run.out)) {
        const std::vector<std::string> cols = Columns(line);
        if (!cols.empty() && cols[0] == "NAME") {
            inTable = true;
            continue;
        }
        if (inTable && cols.size() >= 4)
            listed[cols[0]] = cols[3];
    }
    std::set<std::string> names;
    for (const auto& l : listed)
        names.insert(l.first);
    EXPECT_EQ(names, getters);
    for (const auto& l : listed) {
        if (setters.count(l.first))
            EXPECT_NE(l.second, "-") << l.first;
        else
            EXPECT_EQ(l.second, "-") << l.first;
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
    const Case* c = nullptr;
    for (const Case& candidate : cases)
        if (candidate.codePage == GetACP())
            c = &candidate;
    if (!c)
        GTEST_SKIP() << "no case for ANSI code page " << GetACP();

    Agent agent("ansi" + std::to_string(c->codePage));
    const ToolRun set = agent.Tool({"set", "CurrentUser", c->ansi});
    ASSERT_EQ(set.exitCode, 0u) << set.err;
    EXPECT_EQ(Get(agent, "CurrentUser"), c->ansi);
    EXPECT_EQ(ProbeBufferHex(agent, "GetCurrentUser|6"), Hex(c->ansi) + "00cc");
    // Bytes the code page cannot map (a GBK lead byte with no trail byte),
    // stored by another program: the JSON stays valid all the same.
    const ToolRun stored = agent.Probe({"SetUnitIdentity|ab\\x81\\xff\\x81|6"});
    ASSERT_EQ(stored.exitCode, 0u) << stored.out;
    const Json doc = ShowJson(agent);
    EXPECT_EQ(Entry(doc, "CurrentUser")["value"], c->utf8);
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
    EXPECT_EQ(ParsedJson(tcs_test::ReadFileText(file))["UnitIdentity"], c->utf8);
    ASSERT_EQ(agent.Tool({"set", "UnitIdentity", "other"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"apply", file}).exitCode, 0u);
    EXPECT_EQ(Get(agent, "UnitIdentity"), c->ansi);
}

TEST(Tavixcfg, JsonEscapesQuotesBackslashesAndControlBytes) {
    Agent agent("escapes");
    const std::string text =
        "a\"b\\c\td\x01"
        "e/f\x7f";
    // Control bytes are refused unless forced; another program may store them.
    ASSERT_EQ(agent.Tool({"set", "--force", "CenterAddr", text}).exitCode, 0u);
    const Json doc = ShowJson(agent);
    EXPECT_EQ(Entry(doc, "CenterAddr")["value"], text);
    // One value stays on one line of the table.
    EXPECT_EQ(Get(agent, "CenterAddr"), "a\"b\\c\\x09d\\x01e/f\\x7f");
}

}  // namespace
}  // namespace tcs_tools_test
