// tavixcfg's store commands run for real from agent folders of their own:
// unset, store keys, store remove.
#include "agent.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tcs_tools_test {
namespace {

using tcs_test::Lines;

// store keys: the KEY -> NAME lines.
std::vector<std::string> Keys(const Agent& agent) {
    const ToolRun run = agent.Tool({"store", "keys"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    return Lines(run.out);
}

bool Listed(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

std::string Get(const Agent& agent, const std::string& name) {
    const ToolRun run = agent.Tool({"get", name});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    return Lines(run.out).empty() ? "" : Lines(run.out).front();
}

TEST(StoreCommands, UnsetReturnsASettingToItsDefault) {
    Agent agent("unset");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "8090"}).exitCode, 0u);
    ASSERT_EQ(Get(agent, "CenterPort"), "8090");
    EXPECT_TRUE(Listed(Keys(agent), "Network.CenterPort  CenterPort"));

    ToolRun run = agent.Tool({"unset", "centerport"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "CenterPort = default (Network.CenterPort removed)\n");
    EXPECT_EQ(Get(agent, "CenterPort"), "80");
    EXPECT_FALSE(Listed(Keys(agent), "Network.CenterPort  CenterPort"));

    run = agent.Tool({"unset", "CenterPort"});
    EXPECT_EQ(run.exitCode, 0u) << "already the default";
    EXPECT_EQ(run.out, "CenterPort = default (Network.CenterPort was not stored)\n");
}

TEST(StoreCommands, BadInputChangesNothing) {
    Agent agent("store-bad-input");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "8090"}).exitCode, 0u);
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{"unset"}, "no NAME"},
        {{"unset", "CenterPort", "more"}, "two words"},
        {{"unset", "NoSuchSetting"}, "unknown name"},
        {{"unset", "LogServerPort"}, "not in the environment store"},
        {{"store"}, "no store command"},
        {{"store", "frobnicate"}, "unknown store command"},
        {{"store", "keys", "more"}, "keys takes nothing"},
        {{"store", "remove"}, "no KEY"},
        {{"store", "remove", "No.Such.Key"}, "no such key"},
        {{"store", "remove", std::string(128, 'k')}, "key too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ToolRun run = agent.Tool(c.args);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_NE(run.err.find("tavixcfg: "), std::string::npos) << run.err;
    }
    EXPECT_EQ(Get(agent, "CenterPort"), "8090");
}

// A key the library does not read (here one that a setter writes for other
// programs) is listed without a name, and an administrator removes it.
TEST(StoreCommands, KeysAreListedAndRemovedByTheirExactSpelling) {
    Agent agent("store-keys");
    ASSERT_EQ(agent.Tool({"set", "SetupPath", "C:\\Agent"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "CurrentUser", "someone"}).exitCode, 0u);
    std::vector<std::string> keys = Keys(agent);
    EXPECT_TRUE(Listed(keys, "Audit.System.Install.Path  -")) << "a key no setting of the table reads";
    EXPECT_TRUE(Listed(keys, "RealName.CurrentUser  CurrentUser"));

    EXPECT_EQ(agent.Tool({"store", "remove", "audit.system.install.path"}).exitCode, 2u) << "keys are exact";
    const ToolRun run = agent.Tool({"STORE", "Remove", "Audit.System.Install.Path"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "Audit.System.Install.Path removed\n");
    keys = Keys(agent);
    EXPECT_FALSE(Listed(keys, "Audit.System.Install.Path  -"));
    EXPECT_TRUE(Listed(keys, "RealName.CurrentUser  CurrentUser"));
    EXPECT_EQ(Get(agent, "CurrentUser"), "someone");
}

// An installer opens a key to every account: reads and writes of it go on as
// before, the listing says so, and closing keeps the value written meanwhile.
TEST(StoreCommands, OpenAndCloseAKey) {
    Agent agent("store-open");
    ASSERT_EQ(agent.Tool({"set", "CurrentUser", "before"}).exitCode, 0u);
    ToolRun run = agent.Tool({"store", "open", "CurrentUser"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "RealName.CurrentUser is open: every account may write it\n");
    EXPECT_TRUE(Listed(Keys(agent), "RealName.CurrentUser  CurrentUser  open to every account"));
    EXPECT_EQ(Get(agent, "CurrentUser"), "before") << "the value moved with the key";
    ASSERT_EQ(agent.Tool({"set", "CurrentUser", "during"}).exitCode, 0u);
    EXPECT_EQ(Get(agent, "CurrentUser"), "during");
    EXPECT_EQ(agent.Tool({"store", "open", "RealName.CurrentUser"}).exitCode, 0u) << "opening twice";

    run = agent.Tool({"store", "close", "RealName.CurrentUser"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Listed(Keys(agent), "RealName.CurrentUser  CurrentUser"));
    EXPECT_EQ(Get(agent, "CurrentUser"), "during");

    // A key not stored yet may be opened too; unset removes its value only.
    EXPECT_EQ(agent.Tool({"store", "open", "Custom.Shared.Key"}).exitCode, 0u);
    EXPECT_TRUE(Listed(Keys(agent), "Custom.Shared.Key  -  open to every account"));
    EXPECT_EQ(agent.Tool({"store", "open"}).exitCode, 2u);
    EXPECT_EQ(agent.Tool({"store", "close", std::string(128, 'k')}).exitCode, 2u);
}

TEST(StoreCommands, HelpShowsThem) {
    Agent agent("store-help");
    const ToolRun run = agent.Tool({"help"});
    EXPECT_EQ(run.exitCode, 0u);
    for (const char* usage : {"tavixcfg unset NAME", "tavixcfg store keys", "tavixcfg store remove KEY",
                              "tavixcfg store open KEY", "tavixcfg store close KEY"})
        EXPECT_NE(run.out.find(usage), std::string::npos) << usage;
}

}  // namespace
}  // namespace tcs_tools_test
