// tavixcfg set: what it writes, what it refuses, and how it reports a refused write.
#include "cli_fixture.h"

#include <ctime>

namespace tcs_tools_test {
namespace {

using tcs_test::DirectoryExists;
using tcs_test::FileExists;
using tcs_test::Lines;

// All cases share one agent, so later sets overwrite earlier ones. For example, CenterPort takes
// 514, then -5, then 0, and get must print 80 after the last. Each expectation is checked right
// after its own set.
TEST(Tavixcfg, SetThenGetRoundTrips) {
    Agent agent("roundtrip");
    // shown: what get prints after; a trailing * stands for any readable text beside the number.
    // force: outside the usual range, stored with set --force as readers may meet it.
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
        const char* store;
        bool force = false;
    };
    // Fields in order: name, value to set, what get then prints, the store column that show
    // reports, and whether --force is used.
    const Case cases[] = {
        {"CenterPort", "514", "514", "env store"},
        {"centerport", "-5", "-5", "env store", true},  // names ignore case
        {"CenterPort", "0", "80", "env store", true},   // a stored 0 reads as the default
        {"CenterUdpPort", "2147483647", "2147483647", "env store", true},
        {"HandshakeInterval", "-2147483648", "-2147483648", "env store", true},
        {"SnapScreenFrequency", "-5", "15", "env store", true},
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
        {"ProberDownLoadPort", "0", "0", "config file", true},
        {"LastActiveTime", "-5", "-5", "config file", true},
        {"lastfailedtime", "1700000000", "1700000000 (*", "config file"},
        {"LogServerAddr", "  \"quoted\"  ", "quoted", "config file"},  // as the profile reader gives it
        {"CommuAddrStr", "192.168.1.5", "192.168.1.5", "config file"},
        {"CommuAddr", nullptr, "192.168.1.5", "derived"},
        // The setter stores a value for other programs; the getter keeps reporting the folder.
        {"SetupPath", "D:\\elsewhere", "<dir>", "derived"},
        {"UpLoadFilePath", "D:\\elsewhere\\up", "<dir>\\Files", "derived"},
    };
    for (const Case& c : cases) {
        std::string shown = c.shown;
        // A shown value starting with "<dir>" is rebased on the agent folder. substr(5) drops
        // those five characters, so "<dir>\\Files" becomes agent.dir() + "\\Files".
        if (shown.rfind("<dir>", 0) == 0)
            shown = agent.dir() + shown.substr(5);
        // "1700000000 (*" becomes the prefix "1700000000 (", and get's output must start with it.
        const bool prefix = !shown.empty() && shown.back() == '*';
        if (prefix)
            shown.pop_back();
        // CommuAddr has a null value and is never set. Its case only checks that get reports the
        // CommuAddrStr value written just before.
        if (c.value) {
            const ToolRun set =
                c.force ? agent.Tool({"set", "--force", c.name, c.value}) : agent.Tool({"set", c.name, c.value});
            EXPECT_EQ(set.exitCode, 0u) << c.name << " " << c.value << ": " << set.err;
            EXPECT_EQ(set.err, "");
            // set says what every reader now gets, and where it wrote.
            const std::vector<std::string> lines = Lines(set.out);
            ASSERT_FALSE(lines.empty()) << c.name;
            // set's first line reads "name = value". The part after " = " is compared only for
            // exact, non-folder values, since SetupPath and UpLoadFilePath report the agent
            // folder, not what was written.
            if (shown.find(agent.dir()) != 0 && !prefix)
                EXPECT_EQ(lines[0].substr(lines[0].find(" = ") + 3), shown) << set.out;
            // set must print where it wrote: config-file settings name the agent folder, and
            // environment-store settings name the store folder.
            EXPECT_NE(set.out.find(std::string(c.store) == "config file" ? agent.dir() : agent.storeDir()),
                      std::string::npos)
                << set.out;
        }
        if (prefix)
            EXPECT_EQ(Get(agent, c.name).rfind(shown, 0), 0u) << c.name << ": " << Get(agent, c.name);
        else
            EXPECT_EQ(Get(agent, c.name), shown) << c.name;
    }
    // show --json keys each setting by its listed spelling. The invariant case-insensitive search
    // maps "centerport", "LOGSERVERPORT" and "lastfailedtime" to those keys before their store
    // column is checked.
    const Json doc = ShowJson(agent);
    for (const Case& c : cases) {
        std::string canonical;
        for (auto member = doc.begin(); member != doc.end(); ++member)
            if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, member.key().c_str(), -1, c.name, -1) == CSTR_EQUAL)
                canonical = member.key();
        ASSERT_FALSE(canonical.empty()) << c.name;
        EXPECT_EQ(Entry(doc, canonical)["store"], c.store) << c.name;
    }
    // CenterPort ended the loop with a stored 0, so show marks it default even though a value was
    // written. OnlineMachineNo, stored as 7 from "007", is not marked default.
    EXPECT_EQ(Entry(doc, "CenterPort")["default"], true) << "a stored 0 reads as the default";
    EXPECT_EQ(Entry(doc, "OnlineMachineNo")["default"], false);

    const std::string ini = tcs_test::ReadFileText(agent.ConfigFile());
    // The profile spells the key LastFaiLedTime whatever case set was given. It keeps the quotes
    // that get strips from LogServerAddr, and CommuAddrStr lands under the key LocalAddr.
    for (const char* line : {"LogServerPort=514", "\"quoted\"", "LastFaiLedTime=1700000000", "LocalAddr=192.168.1.5"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
}

TEST(Tavixcfg, CenterTimeSyncTakesTheCentreTimeAndShowsTheDifference) {
    Agent agent("centretime");
    // The centre time is set 100 seconds ahead of now, and get reports the difference. The 95 to
    // 100 window allows up to five seconds between computing centre and the get; a get 3 seconds
    // later gives 97.
    const long centre = static_cast<long>(std::time(nullptr)) + 100;
    ASSERT_EQ(agent.Tool({"set", "CenterTimeSync", std::to_string(centre)}).exitCode, 0u);
    const long difference = std::stol(Get(agent, "CenterTimeSync"));
    EXPECT_GE(difference, 95);
    EXPECT_LE(difference, 100);
}

TEST(Tavixcfg, TextsGoToTheStoreWithTheirTerminatingZero) {
    Agent agent("terminated");
    for (const char* name : {"CurrentUser", "CenterAddr", "UnitIdentity", "UnitRegistCode"})
        ASSERT_EQ(agent.Tool({"set", name, "abc"}).exitCode, 0u) << name;
    // The probe fills its buffer with cc first: exactly "abc" and its zero arrive.
    for (const char* getter : {"GetCurrentUser|8", "GetCenterAddr|8", "GetUnitIdentity|8", "GetUnitRegistCode|8"})
        EXPECT_EQ(ProbeBufferHex(agent, getter), "61626300cccccccc") << getter;
}

TEST(Tavixcfg, LongestTextsGoInWholeAndOneByteMoreIsRefused) {
    Agent agent("longest");
    // 4095 bytes is the longest text accepted. One more byte is refused with exit 2, and the
    // earlier value must survive the refusal.
    const std::string longest(4095, 'x');
    for (const char* name : {"UnitIdentity", "LogServerAddr", "CommuAddrStr"}) {
        const ToolRun set = agent.Tool({"set", name, longest});
        EXPECT_EQ(set.exitCode, 0u) << name << ": " << set.err;
        EXPECT_EQ(Get(agent, name), longest) << name;
        const ToolRun tooLong = agent.Tool({"set", name, longest + "y"});
        EXPECT_EQ(tooLong.exitCode, 2u) << name;
        EXPECT_NE(tooLong.err.find("at most 4095 bytes"), std::string::npos) << tooLong.err;
        EXPECT_EQ(Get(agent, name), longest) << name << " was changed by a refused set";
    }
}

// Every case runs against an agent folder that nothing was written to. After each case there must
// be no profile and no store folder, so input is judged before either store is opened.
TEST(Tavixcfg, BadInputGetsOneLineExit2AndWritesNothing) {
    Agent agent("badinput");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // One byte over the 4095-byte limit.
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
        // Each argument is cut to 20 characters in brackets, so the 4096-byte cases keep the trace
        // label short.
        for (const std::string& a : c.args)
            shown += " [" + a.substr(0, 20) + "]";
        SCOPED_TRACE(shown);
        const ToolRun run = agent.Tool(c.args);
        EXPECT_EQ(run.exitCode, 2u) << shown;
        EXPECT_EQ(run.out, "") << shown;
        const std::vector<std::string> lines = Lines(run.err);
        // A refusal is exactly one line on standard error, beginning with "tavixcfg: ", with
        // nothing on standard output.
        ASSERT_EQ(lines.size(), 1u) << shown << "\n" << run.err;
        EXPECT_EQ(lines[0].rfind("tavixcfg: ", 0), 0u) << run.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << shown << "\n" << run.err;
        EXPECT_FALSE(FileExists(agent.ConfigFile())) << shown;
        EXPECT_FALSE(DirectoryExists(agent.storeDir())) << shown << ": the store was opened";
    }
    // No arguments at all: the usage, and the same refusal.
    const ToolRun none = agent.Tool({});
    EXPECT_EQ(none.exitCode, 2u);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("usage: tavixcfg show", 0), 0u) << none.err;
}

// What the list of settings allows: ports 1 to 65535, each number within its
// range, texts without control characters. A refusal names the range and
// writes nothing; --force stores what the store can hold all the same.
TEST(Tavixcfg, SetChecksValuesAgainstTheirRange) {
    Agent agent("ranges");
    struct Case {
        std::vector<std::string> args;
        DWORD exit;
        const char* message;  // on standard error, or "" for none
        const char* name;     // what get then prints, when exit is 0
        const char* shown;
    };
    // Cases share one agent, so accepted sets build on each other: CenterPort goes to 70000 and -5
    // by force, then 65535 and 1. 2147483648 is one past the largest 32-bit signed value, so
    // --force cannot store it. A forced tab is stored and get prints it escaped as \x09.
    const Case cases[] = {
        {{"set", "CenterPort", "70000"}, 2, "CenterPort takes a whole number from 1 to 65535, not '70000'"},
        {{"set", "CenterPort", "-5"}, 2, "from 1 to 65535, not '-5'; set --force stores it all the same"},
        {{"set", "CenterPort", "0"}, 2, "from 1 to 65535"},
        {{"set", "LogServerPort", "65536"}, 2, "LogServerPort takes a whole number from 1 to 65535"},
        {{"set", "DownFileServerPort", "0"}, 2, "from 1 to 65535"},
        {{"set", "HandshakeInterval", "0"}, 2, "from 1 to 86400"},
        {{"set", "DuplicateAlarmSwitch", "2"}, 2, "from 0 to 1"},
        {{"set", "OnlineMachineNo", "-1"}, 2, "from 0 to 2147483647"},
        {{"set", "CenterAddr", "10.8.0.1\n"}, 2, "CenterAddr takes no control characters"},
        {{"set", "UnitIdentity", "33\t01"}, 2, "has \\x09 at byte 3"},
        {{"set", "CurrentUser", std::string("a\x7f")}, 2, "takes no control characters"},
        // --force lifts the range, never what the store or file cannot hold
        {{"set", "--force", "CenterPort", "70000"}, 0, "", "CenterPort", "70000"},
        {{"set", "CenterPort", "-5", "--FORCE"}, 0, "", "CenterPort", "-5"},
        {{"set", "--force", "CenterPort", "2147483648"}, 2, "whole number"},
        {{"set", "--force", "CenterAddr", "a\tb"}, 0, "", "CenterAddr", "a\\x09b"},
        {{"set", "--force", "LogServerAddr", "a\nb"}, 2, "LogServerAddr cannot hold a line break"},
        {{"set", "--force", "UnitIdentity", std::string(4096, 'x')}, 2, "at most 4095 bytes"},
        // the ends of a range are in it
        {{"set", "CenterPort", "65535"}, 0, "", "CenterPort", "65535"},
        {{"set", "CenterPort", "1"}, 0, "", "CenterPort", "1"},
        {{"set", "RserviceFunctionFlag", "-2147483648"}, 0, "", "RserviceFunctionFlag", "-2147483648"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " [" + a.substr(0, 20) + "]";
        SCOPED_TRACE(shown);
        // A snapshot before each case lets a refusal be shown to leave both stores byte for byte.
        const Snapshot before(agent);
        const ToolRun run = agent.Tool(c.args);
        EXPECT_EQ(run.exitCode, c.exit) << run.err;
        if (c.exit != 0) {
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_TRUE(Snapshot(agent) == before) << "a refused set changed a store";
        } else {
            EXPECT_EQ(Get(agent, c.name), c.shown);
        }
    }
}

// Digits, plus and minus typed with a Chinese input method in full-width
// mode are read as ASCII where a number is expected, whatever the code page.
TEST(Tavixcfg, FullWidthDigitsAreReadAsDigits) {
    // The ANSI code page is part of the agent name, so runs under different code pages get
    // separate folders. ToolWide passes the arguments as wide strings.
    Agent agent("fullwidth" + std::to_string(GetACP()));
    struct Case {
        std::vector<std::wstring> args;
        DWORD exit;
        const char* got;  // get CenterPort after it, or the message
    };
    // Full-width digits U+FF10 to U+FF19 read as 0 to 9, U+FF0D as minus and U+FF0B as plus.
    // Full-width 70000 is still range-checked, and a leading ideographic space U+3000 is refused
    // like an ASCII space.
    const Case cases[] = {
        {{L"set", L"CenterPort", L"\xff19\xff10\xff10\xff10"}, 0, "9000"},
        {{L"set", L"--force", L"CenterPort", L"\xff0d\xff15"}, 0, "-5"},
        {{L"set", L"CenterPort", L"\xff0b\xff18\xff10"}, 0, "80"},
        {{L"set", L"CenterPort", L"\xff17\xff10\xff10\xff10\xff10"}, 2, "from 1 to 65535"},
        {{L"set", L"CenterPort", L"\x3000\xff18"}, 2, "whole number"},
    };
    for (const Case& c : cases) {
        const ToolRun run = agent.ToolWide(c.args);
        EXPECT_EQ(run.exitCode, c.exit) << run.err;
        if (c.exit == 0)
            EXPECT_EQ(Get(agent, "CenterPort"), c.got);
        else
            EXPECT_NE(run.err.find(c.got), std::string::npos) << run.err;
    }
}

// A failing store or profile write exits 1, unlike the exit 2 for bad input, and the message
// carries the failing call's result.
TEST(Tavixcfg, StoreAndFileFailuresExit1WithTheResult) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    {
        // A store folder the environment store refuses: its path is too long.
        Agent agent("storefails");
        agent.SetStoreDir(agent.dir() + "\\" + std::string(220, 's'));
        // Every environment-store write reports result -1, in a single line naming the setting and
        // the store.
        const Case cases[] = {
            {{"set", "CenterPort", "1"}, "writing CenterPort to the environment store"},
            {{"set", "UnitIdentity", "x"}, "failed: result -1"},
            {{"set", "CenterTimeSync", "0"}, "result -1"},
            {{"set", "SetupPath", "C:\\x"}, "result -1"},
        };
        for (const Case& c : cases) {
            const ToolRun run = agent.Tool(c.args);
            EXPECT_EQ(run.exitCode, 1u) << c.args[1];
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        }
        // Getters have no failure of their own: show still lists the defaults.
        const Json doc = ShowJson(agent);
        EXPECT_EQ(Entry(doc, "CenterPort")["value"], 80);
    }
    {
        // A folder in the place of NetbarCfg.ini: every write of the file fails.
        Agent agent("filefails");
        // Asserting the directory was created proves the profile path is blocked. Profile writes
        // then report result 0, except LastActiveTime and LastFaiLedTime, which report -1.
        ASSERT_TRUE(CreateDirectoryA(agent.ConfigFile().c_str(), nullptr));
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

}  // namespace
}  // namespace tcs_tools_test
