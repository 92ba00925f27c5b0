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

// The bytes of a value in store.dat, so a test can damage exactly it.
void DamageStoredValue(const Agent& agent, const std::string& value) {
    const std::string store = agent.storeDir() + "\\store.dat";
    const long long at = tcs_test::FindBytes(tcs_test::ReadBytes(store), value.data(), value.size());
    ASSERT_GE(at, 0) << value << " not found in " << store;
    const char flipped = static_cast<char>(value[0] ^ 0x55);
    ASSERT_TRUE(tcs_test::PatchBytes(store, static_cast<size_t>(at), &flipped, 1));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loss is named and not spread: a getter's silent repair shows in doctor,
// export refuses until a technician acknowledges it, and then works again.
TEST(StoreCommands, ALostValueStopsExportUntilAcknowledged) {
    Agent agent("store-loss");
    ASSERT_EQ(agent.Tool({"set", "CenterAddr", "10.8.0.77"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    DamageStoredValue(agent, "10.8.0.77");
    Get(agent, "CenterAddr");  // repairs the store on its way, silently

    ToolRun doctor = agent.Tool({"doctor"});
    EXPECT_EQ(doctor.exitCode, 1u) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "CenterAddr (Network.CenterAddr)")) << doctor.out;

    const std::string venue = agent.dir() + "\\venue.json";
    ToolRun run = agent.Tool({"export", venue});
    EXPECT_EQ(run.exitCode, 1u) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "CenterAddr (Network.CenterAddr)")) << run.err;
    EXPECT_TRUE(Contains(run.err, "tavixcfg store acknowledge")) << run.err;
    EXPECT_FALSE(tcs_test::FileExists(venue));

    run = agent.Tool({"store", "acknowledge"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Contains(run.out, "CenterAddr (Network.CenterAddr)")) << run.out;
    EXPECT_TRUE(tcs_test::FileExists(agent.storeDir() + "\\store.damage-acknowledged"));
    EXPECT_FALSE(tcs_test::FileExists(agent.storeDir() + "\\store.damage"));

    run = agent.Tool({"export", venue});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // The value stays lost until set again, and the store's list says so.
    bool markedLost = false;
    for (const std::string& line : Keys(agent))
        markedLost = markedLost || (Contains(line, "Network.CenterAddr") && line.size() > 40);
    EXPECT_TRUE(markedLost);
    doctor = agent.Tool({"doctor"});
    EXPECT_EQ(doctor.exitCode, 0u) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "CenterAddr (Network.CenterAddr)")) << doctor.out;  // as a warning

    run = agent.Tool({"store", "acknowledge"});
    EXPECT_EQ(run.exitCode, 0u) << "nothing left to acknowledge";
}

// A store cut short reads all defaults once repaired: doctor fails on it.
TEST(StoreCommands, AStoreCutShortIsNamedAsALoss) {
    Agent agent("store-cut");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    ASSERT_TRUE(tcs_test::TruncateFile(agent.storeDir() + "\\store.dat", 1024 * 1024));
    Get(agent, "CenterPort");
    const ToolRun doctor = agent.Tool({"doctor", "--json"});
    EXPECT_EQ(doctor.exitCode, 1u) << doctor.out;
    EXPECT_TRUE(Contains(doctor.out, "\"store damage\"")) << doctor.out;
    const ToolRun run = agent.Tool({"export", agent.dir() + "\\venue.json"});
    EXPECT_EQ(run.exitCode, 1u) << run.err;
}

}  // namespace
}  // namespace tcs_tools_test
