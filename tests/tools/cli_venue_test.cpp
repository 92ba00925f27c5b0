// Settings for a whole venue: tavixcfg export and apply, and the schema of their files.
#include "cli_fixture.h"

#include <fstream>
#include <iterator>
#include <set>

namespace tcs_tools_test {
namespace {

using tcs_test::DirectoryExists;
using tcs_test::FileExists;
using tcs_test::Lines;

// Sets venue-wide and per-PC values on one agent, exports them, applies the file to a fresh agent,
// and then applies it again to show a second run is a no-op.
TEST(Tavixcfg, ExportFromOneAgentAppliesToAnotherAndTwiceChangesNothing) {
    Agent from("venue-from");
    // The register code mixes a quote, a tab and a backslash, so the export and apply round trip
    // also exercises JSON escaping. The last three names are set only to prove that export leaves
    // them out.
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
    // Every set must succeed; the name is streamed so a failure says which one.
    for (const auto& set : sets)
        ASSERT_EQ(from.Tool({"set", "--force", set[0], set[1]}).exitCode, 0u) << set[0];  // a tab needs --force

    const std::string file = from.dir() + "\\venue.json";
    const ToolRun exported = from.Tool({"export", file});
    ASSERT_EQ(exported.exitCode, 0u) << exported.err;
    const Json venue = ParsedJson(tcs_test::ReadFileText(file));
    ASSERT_TRUE(venue.is_object());
    EXPECT_EQ(from.Tool({"export"}).out, tcs_test::ReadFileText(file)) << "to a file and to standard output alike";
    // The list also holds names this test never sets, so each is checked by name, not only the
    // ones set above.
    for (const char* perPc : {"CurrentUser", "CommuAddrStr", "LastActiveTime", "OutsideIP", "TerminalOnline",
                              "CurrentUserInfo", "LocalHostName", "TimeOffset", "SetupPath", "SyncTime", "QQFunc"})
        EXPECT_FALSE(venue.contains(perPc)) << perPc;
    // Numeric settings come out as JSON numbers, so 9000 compares as an integer and not as the
    // text "9000".
    EXPECT_EQ(venue["CenterPort"], 9000);
    EXPECT_EQ(venue["UnitRegistCode"], "R-77 \"x\"\t\\");

    // The register code holds a tab, which only a forced apply takes.
    Agent to("venue-to");
    const ToolRun first = to.Tool({"apply", file, "--force"});
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    // Text output is one "Name: old -> new" line per change. An empty old value prints as
    // "(empty)", and a fresh agent's CenterPort reads 80.
    EXPECT_NE(first.out.find("CenterPort: 80 -> 9000\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("UnitIdentity: (empty) -> 3301020001\n"), std::string::npos) << first.out;
    // find and rfind agree only when the name occurs once or not at all. LogServerPort does change
    // here, so this means exactly once.
    EXPECT_EQ(first.out.find("LogServerPort"), first.out.rfind("LogServerPort")) << "one line per change";

    // Each exported name must show the same value on both agents. CurrentUser, which is per PC,
    // stays empty on the target.
    const Json a = ShowJson(from), b = ShowJson(to);
    for (auto entry = venue.begin(); entry != venue.end(); ++entry)
        EXPECT_EQ(Entry(b, entry.key())["value"], Entry(a, entry.key())["value"]) << entry.key();
    EXPECT_EQ(Entry(b, "CurrentUser")["value"], "");

    // Snapshot taken before the repeat apply; equality afterwards proves the second run wrote
    // nothing at all.
    const Snapshot before(to);
    const ToolRun second = to.Tool({"apply", file, "--json", "--force"});
    ASSERT_EQ(second.exitCode, 0u) << second.err;
    const Json report = ParsedJson(second.out);
    EXPECT_EQ(report["changed"], false) << second.out;
    EXPECT_EQ(report["changes"], Json::array());
    // A JSON report is a single line, so a reader of the last line gets all of it.
    EXPECT_EQ(Lines(second.out).size(), 1u) << "one line, for engines that read the last line";
    EXPECT_TRUE(Snapshot(to) == before);
}

// A value readers get as something else is compared as they get it, so a
// second run still changes nothing. (0 and -3 lie outside the usual ranges:
// --force takes them.)
TEST(Tavixcfg, ApplyComparesWhatReadersGet) {
    Agent agent("venue-readers");
    // The lower-case "centerport" is matched regardless of case. The padded, quoted LogServerAddr
    // is read as log, and apply compares that reading with the current value.
    const std::string file = VenueFile(
        agent, "v.json",
        R"({"centerport": 0, "SnapScreenFrequency": -3, "LogServerAddr": "  \"log\"  ", "CenterAddr": "10.0.0.1"})");
    const ToolRun first = agent.Tool({"apply", file, "--json", "--force"});
    ASSERT_EQ(first.exitCode, 0u) << first.err;
    const Json report = ParsedJson(first.out);
    EXPECT_EQ(report["changed"], true);
    // Neither centerport nor SnapScreenFrequency appears here, so apply counts both as matching
    // what readers already get.
    EXPECT_EQ(report["changes"], Json::parse(R"([{"name": "LogServerAddr", "old": "", "new": "log"},
                                                 {"name": "CenterAddr", "old": "", "new": "10.0.0.1"}])"));
    const ToolRun second = agent.Tool({"apply", file, "--force"});
    EXPECT_EQ(second.exitCode, 0u);
    // rfind with position 0 is a starts-with test: the text report begins with "no change".
    EXPECT_EQ(second.out.rfind("no change", 0), 0u) << second.out;
    EXPECT_EQ(Get(agent, "LogServerAddr"), "log");
}

TEST(Tavixcfg, ApplyRefusesABadFileWhole) {
    Agent agent("venue-bad");
    // Values set beforehand make any partial write show up as a snapshot difference.
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "1234"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "LogServerAddr", "old"}).exitCode, 0u);
    // 4096 bytes is one past the 4095-byte limit named in the expected message.
    const std::string tooLong(4096, 'x');
    struct Case {
        std::string text;
        const char* message;
    };
    // Each case pairs a file text with a fragment that must appear in the fault message. The two
    // out-of-range numbers step one past the 32-bit signed limits in either direction. The
    // duplicate case differs from the first name only in case.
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
        {"{\"CenterPort\": 2147483648}", "2147483648"},
        {"{\"CenterPort\": -2147483649}", "-2147483649"},
        {"{\"RserviceFunctionFlag\": 2147483648}", "2147483647"},
        {"{\"CenterAddr\": 5}", "CenterAddr takes a text"},
        {"{\"CenterAddr\": null}", "CenterAddr takes a text"},
        {"{\"UnitIdentity\": \"" + tooLong + "\"}", "UnitIdentity takes at most 4095 bytes"},
        {"{\"LogServerAddr\": \"a\\nb\"}", "LogServerAddr cannot hold a line break"},
        {"{\"CenterAddr\": \"a\\u0000b\"}", "CenterAddr cannot hold a zero character"},
        {"{\"CenterPort\": 1, \"centerPORT\": 2}", "CenterPort appears twice"},
        // a valid entry before a bad one: nothing of it is written either
        {"{\"CenterPort\": 9000, \"LogServerAddr\": \"new\", \"HandshakeInterval\": \"x\"}", "HandshakeInterval takes"},
    };
    // One snapshot covers every case, because no run, with either option, may change anything.
    const Snapshot before(agent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const std::string file = VenueFile(agent, "bad.json", c.text);
        // Each file runs once with --json and once with --check. Both must exit 2, and --check
        // alone prints nothing on standard output.
        for (const char* option : {"--json", "--check"}) {
            const ToolRun run = agent.Tool({"apply", file, option});
            EXPECT_EQ(run.exitCode, 2u);
            if (std::string(option) == "--json") {
                const Json report = ParsedJson(run.out);
                EXPECT_EQ(report["ok"], false) << run.out;
                EXPECT_EQ(report["status"], 2) << run.out;
                EXPECT_EQ(report["changed"], false) << run.out;
                // A file with a single problem yields exactly one fault, not one per derived
                // check.
                ASSERT_EQ(report["faults"].size(), 1u) << run.out;
                EXPECT_NE(report["faults"][0]["message"].get<std::string>().find(c.message), std::string::npos)
                    << run.out;
                EXPECT_EQ(Lines(run.out).size(), 1u);
            } else {
                EXPECT_EQ(run.out, "");
            }
            // In both modes the error goes to standard error as exactly one line holding the same
            // message.
            const std::vector<std::string> lines = Lines(run.err);
            ASSERT_EQ(lines.size(), 1u) << run.err;
            EXPECT_NE(lines[0].find(c.message), std::string::npos) << run.err;
            EXPECT_TRUE(Snapshot(agent) == before);
        }
    }
}

// Every fault of a file in one run, each where an editor shows it: the
// line, and the column in characters (a full-width digit is one).
TEST(Tavixcfg, ApplyNamesEveryFaultWithItsLineAndColumn) {
    Agent agent("venue-faults");
    const std::string text =
        "{\n"
        "  \"$schema\": \"venue-settings.schema.json\",\n"
        "  \"CenterPort\": 70000,\n"
        "  \"Frobnicate\": 1,\n"
        "  \"UnitIdentity\": 5,\n"
        "    \"centerport\": 9000,\n"
        "  \"CenterAddr\": \"10.8.0.1\\n\",\n"
        "  \"LogServerPort\": \"\xef\xbc\x99\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90\", \"Bogus\": {\"a\": [1, \",\"]},\n"
        "  \"HandshakeInterval\": 0, \"SnapScreenFrequency\": 30, \"DuplicateAlarmSwitch\": 2\n"
        "}\n";
    struct Expected {
        int line, column;
        Json name;
        const char* message;
    };
    const Expected expected[] = {
        {3, 17, "CenterPort", "70000"},
        {4, 3, nullptr, "unknown name 'Frobnicate'"},
        {5, 19, "UnitIdentity", "UnitIdentity takes a text"},
        {6, 5, "CenterPort", "CenterPort appears twice (first at line 3, column 3)"},
        {7, 17, "CenterAddr", "CenterAddr"},
        {8, 20, "LogServerPort", "write 9000 without quotes"},  // full-width digits read as ASCII
        {8, 28, nullptr, "unknown name 'Bogus'"},
        {9, 24, "HandshakeInterval", "HandshakeInterval"},
        {9, 78, "DuplicateAlarmSwitch", "DuplicateAlarmSwitch"},
    };
    const std::string file = VenueFile(agent, "faults.json", text);
    const Snapshot before(agent);
    const ToolRun run = agent.Tool({"apply", file, "--json"});
    EXPECT_EQ(run.exitCode, 2u);
    const Json report = ParsedJson(run.out);
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["status"], 2);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(report["faults"].size(), std::size(expected)) << run.out;
    ASSERT_EQ(lines.size(), std::size(expected)) << run.err;
    // Faults appear in file order, and the i-th JSON fault matches the i-th line on standard
    // error.
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const Json& fault = report["faults"][i];
        SCOPED_TRACE(fault.dump());
        EXPECT_EQ(fault["line"], e.line);
        EXPECT_EQ(fault["column"], e.column);
        EXPECT_EQ(fault["name"], e.name);
        EXPECT_NE(fault["message"].get<std::string>().find(e.message), std::string::npos);
        // Each standard error line starts "tavixcfg: FILE:LINE:COLUMN: ", the form editors jump
        // to.
        const std::string at = file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": ";
        EXPECT_EQ(lines[i].rfind("tavixcfg: " + at, 0), 0u) << lines[i];
    }
    EXPECT_TRUE(Snapshot(agent) == before);

    // A syntax fault: where the parser stopped.
    const std::string broken = VenueFile(agent, "broken.json", "{\n  \"CenterPort\": 80\n  \"CenterAddr\": \"x\"\n}\n");
    const Json syntax = ParsedJson(agent.Tool({"apply", broken, "--json"}).out);
    ASSERT_EQ(syntax["faults"].size(), 1u) << syntax.dump();
    EXPECT_EQ(syntax["faults"][0]["line"], 3);
    EXPECT_EQ(syntax["faults"][0]["column"], 3) << "where the unexpected name begins";
}

// What a technician's script must tell apart: a faulty file (2, fix the
// file), a file it cannot read (3, the share or its rights), a write the
// PC refused (1); with --json each is one object on standard output.
TEST(Tavixcfg, ApplyExitStatusSaysWhatWentWrong) {
    Agent agent("venue-status");
    const std::string good = VenueFile(agent, "good.json", R"({"CenterPort": 9000})");
    const std::string faulty = VenueFile(agent, "faulty.json", R"({"CenterPort": 0})");
    struct Case {
        std::vector<std::string> args;
        unsigned status;
        const char* message;
    };
    // Unreadable paths exit 3 whether the file is missing, its folder is missing or it is a
    // folder. Faults in the file or in the arguments exit 2.
    const Case cases[] = {
        {{"apply", "nosuchfile.json"}, 3, "cannot read nosuchfile.json"},
        {{"apply", agent.dir() + "\\missing.json"}, 3, "cannot read"},
        {{"apply", agent.dir() + "\\no-such-folder\\venue.json"}, 3, "cannot read"},
        {{"apply", agent.dir()}, 3, "cannot read"},  // a folder, not a file
        {{"apply", faulty}, 2, "CenterPort"},
        {{"apply", good, "--bogus"}, 2, "unknown option '--bogus'"},
        {{"apply"}, 2, "apply needs a FILE"},
        {{"apply", good, good}, 2, "apply takes one FILE"},
    };
    const Snapshot before(agent);  // no store, no NetbarCfg.ini: none is even opened
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Without --json, standard output stays empty and the single error line goes to standard
        // error.
        const ToolRun plain = agent.Tool(c.args);
        EXPECT_EQ(plain.exitCode, c.status);
        EXPECT_EQ(plain.out, "");
        ASSERT_EQ(Lines(plain.err).size(), 1u) << plain.err;
        EXPECT_NE(plain.err.find(c.message), std::string::npos) << plain.err;

        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const ToolRun json = agent.Tool(args);
        EXPECT_EQ(json.exitCode, c.status);
        const Json report = ParsedJson(json.out);
        EXPECT_EQ(Lines(json.out).size(), 1u);
        EXPECT_EQ(report["ok"], false);
        EXPECT_EQ(report["status"], c.status);
        EXPECT_EQ(report["changed"], false);
        EXPECT_FALSE(DirectoryExists(agent.storeDir())) << "the store was opened";
        // For the faulty file (status 2 and exactly two arguments), the comment only has to
        // mention a fault. Every other case must repeat the error message.
        EXPECT_NE(report["comment"].get<std::string>().find(c.status == 2 && c.args.size() == 2 ? "fault" : c.message),
                  std::string::npos)
            << json.out;
        EXPECT_TRUE(Snapshot(agent) == before);
    }
    // The good file then succeeds with status 0 and changed true, so the refusals above came from
    // each case and not from the agent.
    const ToolRun done = agent.Tool({"apply", good, "--json"});
    EXPECT_EQ(done.exitCode, 0u) << done.err;
    const Json report = ParsedJson(done.out);
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["status"], 0);
    EXPECT_EQ(report["changed"], true);
}

// The settings list's ranges: ports 1 to 65535, a switch 0 or 1, intervals
// up to a day; --force takes what the store can hold.
TEST(Tavixcfg, ApplyChecksTheRangesOfTheSettingsList) {
    Agent agent("venue-ranges");
    struct Case {
        const char* entry;
        bool taken;
    };
    // Boundary pairs: 1 and 65535 are taken, while 0, 65536 and negative ports are not. 86400 is
    // the highest interval taken. Text with a tab or an escape control character is refused unless
    // forced.
    const Case cases[] = {
        {R"("CenterPort": 1)", true},
        {R"("CenterPort": 65535)", true},
        {R"("CenterPort": 0)", false},
        {R"("CenterPort": 65536)", false},
        {R"("CenterPort": -5)", false},
        {R"("CenterUdpPort": 70000)", false},
        {R"("LogServerPort": 70000)", false},
        {R"("ProberDownLoadPort": 0)", false},
        {R"("DownFileServerPort": 65535)", true},
        {R"("DuplicateAlarmSwitch": 1)", true},
        {R"("DuplicateAlarmSwitch": 2)", false},
        {R"("HandshakeInterval": 86400)", true},
        {R"("HandshakeInterval": 86401)", false},
        {R"("SnapScreenFrequency": 0)", false},
        {R"("RserviceFunctionFlag": -2147483648)", true},
        {R"("UnitRegistCode": "R-77\t")", false},
        {R"("CenterAddr": "10.8.0.1\u001b")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The same file name is rewritten for each case, holding a one-member object.
        const std::string file = VenueFile(agent, "range.json", std::string("{") + c.entry + "}");
        const ToolRun run = agent.Tool({"apply", file, "--check", "--json"});
        EXPECT_EQ(run.exitCode, c.taken ? 0u : 2u) << run.err;
        // Forcing must take every case, including the ones refused above.
        const ToolRun forced = agent.Tool({"apply", file, "--check", "--json", "--force"});
        EXPECT_EQ(forced.exitCode, 0u) << forced.err;
    }
}

// The schema and apply agree on every range: its lowest and highest values
// are taken, one past them refused, each as one fault.
TEST(Tavixcfg, SchemaRangesAreTheOnesApplyChecks) {
    std::ifstream in(TCS_VENUE_SCHEMA);
    ASSERT_TRUE(in) << TCS_VENUE_SCHEMA;
    const Json schema = Json::parse(in);
    Json lowest = Json::object(), highest = Json::object(), below = Json::object(), above = Json::object();
    for (auto p = schema["properties"].begin(); p != schema["properties"].end(); ++p) {
        if (p.value()["type"] != "integer")
            continue;
        Json range = p.value();
        // When a property has an anyOf, the choice carrying a minimum supplies the range in place
        // of the property itself.
        for (const Json& choice : p.value().value("anyOf", Json::array()))
            if (choice.contains("minimum"))
                range = choice;
        const long long min = range["minimum"], max = range["maximum"];
        lowest[p.key()] = min;
        highest[p.key()] = max;
        // One past a limit is added only while it stays within a 32-bit signed int, so below and
        // above can hold fewer names than lowest and highest.
        if (min > -2147483647LL - 1)
            below[p.key()] = min - 1;
        if (max < 2147483647LL)
            above[p.key()] = max + 1;
    }
    // Requires more than five lower bounds that can be stepped below, so the refusal checks test
    // something.
    ASSERT_GT(below.size(), 5u);
    Agent agent("venue-schema-ranges");
    // A file of all the lowest values, and one of all the highest, must each pass --check.
    for (const Json* file : {&lowest, &highest}) {
        const ToolRun run = agent.Tool({"apply", VenueFile(agent, "in.json", file->dump()), "--check"});
        EXPECT_EQ(run.exitCode, 0u) << file->dump() << "\n" << run.err;
    }
    for (const Json* file : {&below, &above}) {
        const ToolRun run = agent.Tool({"apply", VenueFile(agent, "out.json", file->dump()), "--check", "--json"});
        EXPECT_EQ(run.exitCode, 2u);
        const Json report = ParsedJson(run.out);
        // Each out-of-range file must give one fault per member, named in the order file->dump()
        // wrote them.
        ASSERT_EQ(report["faults"].size(), file->size()) << file->dump() << "\n" << run.out;
        size_t i = 0;
        for (auto e = file->begin(); e != file->end(); ++e, ++i)
            EXPECT_EQ(report["faults"][i]["name"], e.key());
    }
}

TEST(Tavixcfg, ApplyTakesASchemaMemberForEditors) {
    Agent agent("venue-schema-member");
    const std::string file =
        VenueFile(agent, "v.json",
                  R"({"$schema": "https://tavix.example/schemas/venue-settings.schema.json", "CenterPort": 9000})");
    // The $schema member, here a URL, is taken and not reported. Only CenterPort appears as a
    // change, with old and new as numbers.
    const ToolRun run = agent.Tool({"apply", file, "--json"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(ParsedJson(run.out)["changes"], Json::parse(R"([{"name": "CenterPort", "old": 80, "new": 9000}])"));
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

    // Setting UnitIdentity creates the store, so the second check runs against an existing one.
    // "APPLY" and "--Check" show that commands and options ignore case.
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
    // The long store path is arranged so that, as the expectations show, the store takes the
    // LogServerPort write but refuses the CenterPort one.
    agent.SetStoreDir(agent.dir() + "\\" + std::string(220, 's'));
    const std::string file =
        VenueFile(agent, "v.json", R"({"LogServerPort": 514, "CenterPort": 9000, "UnitIdentity": "u"})");
    const ToolRun run = agent.Tool({"apply", file, "--json"});
    EXPECT_EQ(run.exitCode, 1u);
    const Json report = ParsedJson(run.out);
    EXPECT_EQ(report["changed"], true);
    EXPECT_EQ(report["failed"], true);
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["status"], 1);
    // Writes follow file order and stop at the refused one. The refused name and every later name
    // are listed as not written.
    EXPECT_EQ(report["not_written"], Json::array({"CenterPort", "UnitIdentity"}));
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("writing CenterPort"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("written: LogServerPort; not written: CenterPort, UnitIdentity"), std::string::npos)
        << run.err;
    // The write made before the refusal stays in place.
    EXPECT_EQ(Get(agent, "LogServerPort"), "514");
}

// The schema shipped for venue files lists exactly the names apply takes,
// with the types tavixcfg checks.
TEST(Tavixcfg, SchemaListsWhatApplyTakes) {
    std::ifstream in(TCS_VENUE_SCHEMA);
    ASSERT_TRUE(in) << TCS_VENUE_SCHEMA;
    const Json schema = Json::parse(in);
    // The schema refuses any name it does not list.
    EXPECT_EQ(schema["additionalProperties"], false);

    Agent agent("schema");
    const ToolRun help = agent.Tool({"help"});
    std::set<std::string> exported, applied;
    bool inTable = false;
    // Help rows after the NAME header are read. Column 5 marks a name for export or only for
    // apply, and exported names count as applied too.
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
    // The schema lists exactly the names apply takes, no more and no fewer.
    EXPECT_EQ(listed, applied);

    const Json venue = ParsedJson(agent.Tool({"export"}).out);
    std::set<std::string> inExport;
    for (auto e = venue.begin(); e != venue.end(); ++e) {
        inExport.insert(e.key());
        // Each exported value's JSON kind must match the schema type, where text is "string" and
        // anything else "integer".
        const Json& type = schema["properties"][e.key()]["type"];
        EXPECT_EQ(type, e.value().is_string() ? "string" : "integer") << e.key();
    }
    // Export writes every name marked export in the help table and no other.
    EXPECT_EQ(inExport, exported);
}

}  // namespace
}  // namespace tcs_tools_test
