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
        {{L"set", L"CenterPort", fullWidthFive}},
        {{L"set", L"UnitIdentity", L"a" + hangul}},
        {{L"get", L"Center" + hangul}},
    };
    if (GetACP() == 1252)
        cases.push_back({{L"set", L"CurrentUser", zhangSan}});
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

}  // namespace
}  // namespace tcs_tools_test
