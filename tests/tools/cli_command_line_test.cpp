// tavixcfg's command line: the text it takes, and how it answers like a Windows tool.
#include "cli_fixture.h"

#include <ctime>

namespace tcs_tools_test {
namespace {

using tcs_test::DirectoryExists;
using tcs_test::Lines;

// Text the ANSI code page cannot hold exactly is refused before anything is
// opened; it would otherwise arrive as '?' or as a look-alike. CTest runs
// this under Windows-1252 and again under GBK.
TEST(Tavixcfg, TextTheCodePageCannotHoldIsRefused) {
    Agent agent("codepage" + std::to_string(GetACP()));
    const std::wstring zhangSan = L"\x5f20\x4e09";
    const std::wstring hangul = L"\xd55c";
    const std::wstring fullWidthFive = L"\xff15";
    struct Case {
        std::vector<std::wstring> args;
    };
    std::vector<Case> cases = {
        {{L"set", L"CurrentUser", hangul}},
        {{L"set", L"UnitIdentity", L"a" + hangul}},
        {{L"get", L"Center" + hangul}},
    };
    if (GetACP() == 1252) {
        cases.push_back({{L"set", L"CurrentUser", zhangSan}});
        // a look-alike reaches no text; only where a number is expected is it a digit
        cases.push_back({{L"set", L"UnitIdentity", fullWidthFive}});
    }
    for (const Case& c : cases) {
        const ToolRun run = agent.ToolWide(c.args);
        EXPECT_EQ(run.exitCode, 2u) << run.out;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_FALSE(DirectoryExists(agent.storeDir()));
    }
    const ToolRun refused = agent.ToolWide({L"set", L"CurrentUser", hangul});
    EXPECT_NE(refused.err.find("\\u{D55C}"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("code page " + std::to_string(GetACP())), std::string::npos) << refused.err;

    // The same in a venue file.
    const std::string file = VenueFile(agent, "v.json", "{\"UnitIdentity\": \"\xed\x95\x9c\"}");
    const ToolRun apply = agent.Tool({"apply", file});
    EXPECT_EQ(apply.exitCode, 2u);
    EXPECT_NE(apply.err.find("UnitIdentity has characters that code page"), std::string::npos) << apply.err;
    EXPECT_FALSE(DirectoryExists(agent.storeDir()));

    // What the code page holds goes through.
    if (GetACP() == 936) {
        const ToolRun set = agent.ToolWide({L"set", L"CurrentUser", zhangSan});
        EXPECT_EQ(set.exitCode, 0u) << set.err;
        EXPECT_EQ(Get(agent, "CurrentUser"), "\xd5\xc5\xc8\xfd");
    }
}

TEST(Tavixcfg, AnswersLikeAWindowsTool) {
    Agent agent("windows-tool");
    // Commands and options in any case.
    EXPECT_EQ(agent.Tool({"SET", "centerport", "9000"}).exitCode, 0u);
    EXPECT_EQ(agent.Tool({"Get", "CENTERPORT"}).out, "9000\n");
    EXPECT_EQ(ParsedJson(agent.Tool({"SHOW", "--JSON"}).out)["settings"]["CenterPort"]["value"], 9000);
    EXPECT_EQ(agent.Tool({"/?"}).exitCode, 0u);

    // help NAME describes that one name.
    const ToolRun help = agent.Tool({"help", "centerport"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_EQ(Lines(help.out).front(), "CenterPort");
    EXPECT_NE(help.out.find("Network.CenterPort"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("get 80 for a stored 0"), std::string::npos) << help.out;

    // --version: product and file versions from the library's resources.
    const ToolRun version = agent.Tool({"--Version"});
    EXPECT_EQ(version.exitCode, 0u) << version.err;
    EXPECT_EQ(version.out.rfind("TavixConfigSet 1.0.0.1 (TavixConfigSet.dll file version 6.0.59.1", 0), 0u)
        << version.out;

    // An offset in seconds with a unit beside it.
    ASSERT_EQ(
        agent.Tool({"set", "CenterTimeSync", std::to_string(static_cast<long>(std::time(nullptr)) + 100)}).exitCode,
        0u);
    EXPECT_NE(Get(agent, "CenterTimeSync").find(" s (1 min "), std::string::npos) << Get(agent, "CenterTimeSync");
}

// The language: --lang anywhere on the command line, else TAVIXCFG_LANG,
// else the user's UI language. JSON is UTF-8 whatever the language; other
// output is in the console's code page (GBK on the agents' PCs).
TEST(Tavixcfg, SpeaksTheChosenLanguage) {
    Agent agent("language");
    const std::string centreUtf8 =
        "\xe5\xae\xa1\xe8\xae\xa1\xe4\xb8\xad\xe5\xbf\x83\xe5\x9c\xb0\xe5\x9d\x80";  // 审计中心地址
    struct Case {
        std::vector<std::string> args;
        const char* variable;  // TAVIXCFG_LANG, or nullptr
        bool chinese;
    };
    const Case cases[] = {
        {{"--lang", "zh", "show", "--json"}, nullptr, true},
        {{"show", "--json", "--LANG=zh-CN"}, nullptr, true},
        {{"show", "--json"}, "zh", true},
        {{"show", "--json"}, "en", false},
        {{"--lang", "en", "show", "--json"}, "zh", false},  // the option wins
    };
    for (const Case& c : cases) {
        const ScopedVariable language("TAVIXCFG_LANG", c.variable);
        const ToolRun run = agent.Tool(c.args);
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        const Json doc = ParsedJson(run.out);
        EXPECT_EQ(doc["settings"]["CenterAddr"]["meaning"], c.chinese ? centreUtf8 : "Address of the audit centre");
    }
    // Messages in the console's code page: GBK bytes under a Chinese code page.
    const ToolRun refused = agent.Tool({"set", "CenterPort", "70000", "--lang", "zh"});
    EXPECT_EQ(refused.exitCode, 2u);
    if (GetOEMCP() == 936)
        // 只接受
        EXPECT_NE(refused.err.find("CenterPort \xd6\xbb\xbd\xd3\xca\xdc 1 \xb5\xbd 65535"), std::string::npos)
            << refused.err;
    EXPECT_EQ(refused.err.find("takes a whole number"), std::string::npos) << refused.err;
    const ToolRun help = agent.Tool({"help", "CenterPort", "--lang", "zh"});
    EXPECT_EQ(help.exitCode, 0u);
    if (GetOEMCP() == 936)
        EXPECT_NE(help.out.find("\xc9\xf3\xbc\xc6\xd6\xd0\xd0\xc4\xb6\xcb\xbf\xda"), std::string::npos) << help.out;
    // A language it does not speak is bad input; a wrong variable only a warning.
    const ToolRun unknownOption = agent.Tool({"--lang", "fr", "show"});
    EXPECT_EQ(unknownOption.exitCode, 2u);
    EXPECT_NE(unknownOption.err.find("unknown language 'fr'"), std::string::npos) << unknownOption.err;
    EXPECT_EQ(Lines(unknownOption.err).size(), 1u);
    EXPECT_EQ(agent.Tool({"show", "--lang"}).exitCode, 2u);
    const ScopedVariable wrong("TAVIXCFG_LANG", "fr");
    const ToolRun warned = agent.Tool({"get", "CenterPort"});
    // then the UI language speaks: English or Chinese, naming the word either way
    EXPECT_EQ(warned.exitCode, 0u);
    EXPECT_EQ(warned.out, "80\n");
    EXPECT_NE(warned.err.find("fr"), std::string::npos) << warned.err;
}

TEST(Tavixcfg, SuggestsWhatAMistypedWordMeant) {
    Agent agent("didyoumean");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"shwo"}, "unknown command 'shwo'; did you mean show?"},
        {{"docter"}, "did you mean doctor?"},
        {{"unste", "CenterAddr"}, "did you mean unset?"},
        {{"get", "CentrePort"}, "unknown name 'CentrePort'; did you mean CenterPort?"},
        {{"set", "centerudp", "80"}, "did you mean CenterUdpPort?"},
        {{"help", "Center"}, "CenterAddr, CenterPort, CenterUdpPort, CenterTimeSync"},
        {{"get", "xyzzy"}, "unknown name 'xyzzy' (tavixcfg help lists the names)"},
    };
    for (const Case& c : cases) {
        const ToolRun run = agent.Tool(c.args);
        EXPECT_EQ(run.exitCode, 2u) << c.args[0];
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// get --raw: only what the getter gives, for scripts.
TEST(Tavixcfg, RawGetPrintsTheBareValue) {
    Agent agent("raw");
    ASSERT_EQ(agent.Probe({"SetUnitIdentity|a\\x09b|4"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "LastActiveTime", "1700000000"}).exitCode, 0u);
    struct Case {
        std::vector<std::string> args;
        const char* out;
    };
    const Case cases[] = {
        {{"get", "--raw", "OutsideIP"}, "0\n"},       {{"get", "OutsideIP"}, "0 (0.0.0.0)\n"},
        {{"get", "CenterPort", "--RAW"}, "80\n"},     {{"get", "--raw", "LastActiveTime"}, "1700000000\n"},
        {{"get", "--raw", "CenterTimeSync"}, "-1\n"}, {{"get", "--raw", "UnitIdentity"}, "a\tb\n"},
        {{"get", "UnitIdentity"}, "a\\x09b\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = agent.Tool(c.args);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[1];
    }
}

// Without arguments: the usage, every command in it.
TEST(Tavixcfg, UsageListsEveryCommand) {
    Agent agent("usage");
    const ToolRun none = agent.Tool({});
    EXPECT_EQ(none.exitCode, 2u);
    for (const char* command :
         {"show", "get", "set", "unset", "export", "apply", "doctor", "store keys", "store remove", "store open",
          "store close", "help", "--version", "--raw", "--force", "--lang", "--folder"})
        EXPECT_NE(none.err.find(command), std::string::npos) << command << "\n" << none.err;
}

// show's table fits a console 100 columns wide, however long a value is.
TEST(Tavixcfg, ShowTableFitsAHundredColumns) {
    Agent agent("narrow");
    ASSERT_EQ(agent.Tool({"set", "CenterAddr", std::string(300, 'a')}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "LastActiveTime", "1700000000"}).exitCode, 0u);
    for (const char* language : {"en", "zh"}) {
        const ToolRun run = agent.Tool({"show", "--lang", language});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_GT(lines.size(), 5u);
        // The lines of where it looked hold whole paths; the table follows the blank line.
        for (size_t i = 4; i < lines.size(); ++i)
            EXPECT_LE(lines[i].size(), 100u) << lines[i];
    }
    const ToolRun run = agent.Tool({"show"});
    EXPECT_NE(run.out.find("CenterAddr  "), std::string::npos);
    EXPECT_NE(run.out.find("aaa...  "), std::string::npos) << run.out;
    // The default stands beside a value that is not it.
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    EXPECT_NE(agent.Tool({"show"}).out.find("9000 (default 80)"), std::string::npos);
    const Json entry = ShowJson(agent)["CenterPort"];
    EXPECT_EQ(entry["default_value"], 80);
    EXPECT_EQ(entry["accepts"]["min"], 1);
    EXPECT_EQ(entry["accepts"]["max"], 65535);
}

// help NAME: meaning, default and what set accepts.
TEST(Tavixcfg, HelpSaysMeaningDefaultAndAcceptedValues) {
    Agent agent("helpname");
    struct Case {
        const char* name;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {"CenterPort", {"Port of the audit centre", "default:", "80", "a whole number from 1 to 65535"}},
        {"CenterAddr", {"Address of the audit centre", "empty (nothing stored)", "without control characters"}},
        {"RserviceFunctionFlag", {"-1: nothing stored", "bit by bit"}},
        {"ProberDownLoadPort", {"-1 (nothing stored)", "from 1 to 65535"}},
        {"CenterTimeSync", {"-1 s: nothing stored"}},
        {"OutsideIP", {"nothing: tavixcfg does not set it"}},
    };
    for (const Case& c : cases) {
        const ToolRun run = agent.Tool({"help", c.name});
        ASSERT_EQ(run.exitCode, 0u) << run.err;
        for (const char* text : c.texts)
            EXPECT_NE(run.out.find(text), std::string::npos) << c.name << ": " << text << "\n" << run.out;
    }
}

// --folder DIR, anywhere on the command line: the agent in DIR, through its
// own library; refused when DIR is no agent folder or cannot be reached.
TEST(Tavixcfg, FolderWorksOnAnotherAgent) {
    Agent here("folder-here");
    Agent there("folder-there");
    const ToolRun set = here.Tool({"set", "LogServerPort", "514", "--folder", there.dir()});
    ASSERT_EQ(set.exitCode, 0u) << set.err;
    EXPECT_NE(set.out.find(there.dir()), std::string::npos) << set.out;
    EXPECT_TRUE(tcs_test::FileExists(there.ConfigFile()));
    EXPECT_FALSE(tcs_test::FileExists(here.ConfigFile()));
    EXPECT_EQ(Get(there, "LogServerPort"), "514");
    const ToolRun shown = here.Tool({"--folder=" + there.dir(), "show", "--json"});
    ASSERT_EQ(shown.exitCode, 0u) << shown.err;
    EXPECT_EQ(ParsedJson(shown.out)["where"]["host_folder"], there.dir());
    // The copy it ran from is gone, and the agent's programs are as they were;
    // the tavixcfg.exe of that folder is a tool, no agent program.
    EXPECT_EQ(ParsedJson(shown.out)["where"]["agent_programs"], Json::array({"tcs_probe.exe"}));
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((there.dir() + "\\tavixcfg-run-*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    // Its exit status and its language come through.
    const ToolRun refused = here.Tool({"--folder", there.dir(), "--lang", "en", "set", "CenterPort", "70000"});
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_NE(refused.err.find("from 1 to 65535"), std::string::npos) << refused.err;

    const std::string plain = here.dir() + "\\plain";
    ASSERT_TRUE(CreateDirectoryA(plain.c_str(), nullptr));
    struct Case {
        std::string folder;
        const char* message;
    };
    const Case cases[] = {
        {plain, "not an agent folder"},
        {here.dir() + "\\missing", "cannot be reached"},
        {here.ConfigFile() + "x", "cannot be reached"},
    };
    for (const Case& c : cases) {
        const ToolRun run = here.Tool({"show", "--folder", c.folder});
        EXPECT_EQ(run.exitCode, 2u) << c.folder;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace tcs_tools_test
