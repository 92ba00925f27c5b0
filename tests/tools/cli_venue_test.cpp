// Settings for a whole venue: tavixcfg export and apply, and the schema of their files.
#include "cli_fixture.h"

#include <fstream>
#include <set>

namespace tcs_tools_test {
namespace {

using tcs_test::DirectoryExists;
using tcs_test::FileExists;
using tcs_test::Lines;

TEST(Tavixcfg, ExportFromOneAgentAppliesToAnotherAndTwiceChangesNothing) {
    Agent from("venue-from");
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
        ASSERT_EQ(from.Tool({"set", "--force", set[0], set[1]}).exitCode, 0u) << set[0];  // a tab needs --force

    const std::string file = from.dir() + "\\venue.json";
    const ToolRun exported = from.Tool({"export", file});
    ASSERT_EQ(exported.exitCode, 0u) << exported.err;
    const Json venue = ParsedJson(tcs_test::ReadFileText(file));
    ASSERT_TRUE(venue.is_object());
    EXPECT_EQ(from.Tool({"export"}).out, tcs_test::ReadFileText(file)) << "to a file and to standard output alike";
    for (const char* perPc : {"CurrentUser", "CommuAddrStr", "LastActiveTime", "OutsideIP", "TerminalOnline",
                              "CurrentUserInfo", "LocalHostName", "TimeOffset", "SetupPath", "SyncTime", "QQFunc"})
        EXPECT_FALSE(venue.contains(perPc)) << perPc;
    EXPECT_EQ(venue["CenterPort"], 9000);
    EXPECT_EQ(venue["UnitRegistCode"], "R-77 \"x\"\t\\");

    Agent to("venue-to");
    const ToolRun first = to.Tool({"apply", file});
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    EXPECT_NE(first.out.find("CenterPort: 80 -> 9000\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("UnitIdentity: (empty) -> 3301020001\n"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("LogServerPort"), first.out.rfind("LogServerPort")) << "one line per change";

    const Json a = ShowJson(from), b = ShowJson(to);
    for (auto entry = venue.begin(); entry != venue.end(); ++entry)
        EXPECT_EQ(Entry(b, entry.key())["value"], Entry(a, entry.key())["value"]) << entry.key();
    EXPECT_EQ(Entry(b, "CurrentUser")["value"], "");

    const Snapshot before(to);
    const ToolRun second = to.Tool({"apply", file, "--json"});
    ASSERT_EQ(second.exitCode, 0u) << second.err;
    const Json report = ParsedJson(second.out);
    EXPECT_EQ(report["changed"], false) << second.out;
    EXPECT_EQ(report["changes"], Json::array());
    EXPECT_EQ(Lines(second.out).size(), 1u) << "one line, for engines that read the last line";
    EXPECT_TRUE(Snapshot(to) == before);
}

// A value readers get as something else is compared as they get it, so a
// second run still changes nothing.
TEST(Tavixcfg, ApplyComparesWhatReadersGet) {
    Agent agent("venue-readers");
    const std::string file = VenueFile(
        agent, "v.json",
        R"({"centerport": 0, "SnapScreenFrequency": -3, "LogServerAddr": "  \"log\"  ", "CenterAddr": "10.0.0.1"})");
    const ToolRun first = agent.Tool({"apply", file, "--json"});
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    const Json report = ParsedJson(first.out);
    EXPECT_EQ(report["changed"], true);
    EXPECT_EQ(report["changes"], Json::parse(R"([{"name": "LogServerAddr", "old": "", "new": "log"},
                                                 {"name": "CenterAddr", "old": "", "new": "10.0.0.1"}])"));
    const ToolRun second = agent.Tool({"apply", file});
    EXPECT_EQ(second.exitCode, 0u);
    EXPECT_EQ(second.out.rfind("no change", 0), 0u) << second.out;
    EXPECT_EQ(Get(agent, "LogServerAddr"), "log");
}

TEST(Tavixcfg, ApplyRefusesABadFileWhole) {
    Agent agent("venue-bad");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "1234"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "LogServerAddr", "old"}).exitCode, 0u);
    const std::string tooLong(4096, 'x');
    struct Case {
        std::string text;
        const char* message;
    };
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
    const Snapshot before(agent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const std::string file = VenueFile(agent, "bad.json", c.text);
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
    ASSERT_EQ(fresh.exitCode, 0u) << fresh.err;
    EXPECT_EQ(ParsedJson(fresh.out)["changed"], true);
    EXPECT_EQ(ParsedJson(fresh.out)["changes"].size(), 2u) << fresh.out;
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));
    EXPECT_FALSE(FileExists(agent.ConfigFile()));

    ASSERT_EQ(agent.Tool({"set", "UnitIdentity", "x"}).exitCode, 0u);
    const Snapshot before(agent);
    const ToolRun check = agent.Tool({"APPLY", file, "--Check"});
    ASSERT_EQ(check.exitCode, 0u) << check.err;
    EXPECT_NE(check.out.find("CenterPort: 80 -> 9000\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("LogServerPort: 10088 -> 514\n"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("CenterUdpPort"), std::string::npos) << check.out;
    EXPECT_TRUE(Snapshot(agent) == before);
}

TEST(Tavixcfg, ApplyStopsAtAWriteTheStoreRefusesAndSaysWhatWasWritten) {
    Agent agent("venue-refused");
    agent.SetStoreDir(agent.dir() + "\\" + std::string(220, 's'));
    const std::string file =
        VenueFile(agent, "v.json", R"({"LogServerPort": 514, "CenterPort": 9000, "UnitIdentity": "u"})");
    const ToolRun run = agent.Tool({"apply", file, "--json"});
    EXPECT_EQ(run.exitCode, 1u);
    const Json report = ParsedJson(run.out);
    EXPECT_EQ(report["changed"], true);
    EXPECT_EQ(report["failed"], true);
    EXPECT_EQ(report["not_written"], Json::array({"CenterPort", "UnitIdentity"}));
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("writing CenterPort"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("written: LogServerPort; not written: CenterPort, UnitIdentity"), std::string::npos)
        << run.err;
    EXPECT_EQ(Get(agent, "LogServerPort"), "514");
}

// The schema shipped for venue files lists exactly the names apply takes,
// with the types tavixcfg checks.
TEST(Tavixcfg, SchemaListsWhatApplyTakes) {
    std::ifstream in(TCS_VENUE_SCHEMA);
    ASSERT_TRUE(in) << TCS_VENUE_SCHEMA;
    const Json schema = Json::parse(in);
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
        if (!inTable || cols.size() < 5)
            continue;
        if (cols[4] == "export")
            exported.insert(cols[0]);
        if (cols[4] == "export" || cols[4] == "apply")
            applied.insert(cols[0]);
    }
    std::set<std::string> listed;
    for (auto p = schema["properties"].begin(); p != schema["properties"].end(); ++p)
        listed.insert(p.key());
    EXPECT_EQ(listed, applied);

    const Json venue = ParsedJson(agent.Tool({"export"}).out);
    std::set<std::string> inExport;
    for (auto e = venue.begin(); e != venue.end(); ++e) {
        inExport.insert(e.key());
        const Json& type = schema["properties"][e.key()]["type"];
        EXPECT_EQ(type, e.value().is_string() ? "string" : "integer") << e.key();
    }
    EXPECT_EQ(inExport, exported);
}

}  // namespace
}  // namespace tcs_tools_test
