// tavixcfg doctor: what it finds, and that it only looks.
#include "cli_fixture.h"

#include <set>

namespace tcs_tools_test {
namespace {

using tcs_test::DirectoryExists;
using tcs_test::FileExists;
using tcs_test::Lines;

// Loads environment.dll from the test program's own folder and reports whether it exports the
// entry with ordinal 6. The UniqueModule releases the library again on return. The damaged-store
// test skips its verdict checks when this is false, but only after it has checked that doctor left
// the store alone.
bool EnvironmentCanBeInspected() {
    const tavix::UniqueModule environment(
        LoadLibraryA((tcs_test::ThisProgramDirectory() + "\\environment.dll").c_str()));
    return environment && GetProcAddress(environment.get(), MAKEINTRESOURCEA(6)) != nullptr;
}

// Runs doctor twice, once with --json and once as a table, and expects the same exit code from
// both. The table must have exactly one line per entry of the JSON checks array, so a new check or
// a wrapped table line fails every doctor test. The parsed JSON is returned even when an
// expectation fails, so the caller's own checks still run.
Json Doctor(const Agent& agent, DWORD expectedExit) {
    const ToolRun run = agent.Tool({"doctor", "--json"});
    EXPECT_EQ(run.exitCode, expectedExit) << run.out << run.err;
    const Json doc = ParsedJson(run.out);
    EXPECT_TRUE(doc.contains("healthy") && doc["checks"].is_array()) << run.out;
    // The table says the same, one line per check.
    const ToolRun table = agent.Tool({"doctor"});
    EXPECT_EQ(table.exitCode, expectedExit);
    EXPECT_EQ(Lines(table.out).size(), doc["checks"].size()) << table.out;
    return doc;
}

// Collects "check: detail" strings for every check whose status equals the given one, such as
// "fail", "warn" or "ok". Joining name and detail lets a single substring search match either
// part. An array with no such status gives an empty vector.
std::vector<std::string> Details(const Json& doc, const char* status) {
    std::vector<std::string> found;
    for (const Json& c : doc["checks"])
        if (c["status"] == status)
            found.push_back(c["check"].get<std::string>() + ": " + c["detail"].get<std::string>());
    return found;
}

// Substring search over every line; an empty list gives false.
bool AnyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(Tavixcfg, DoctorOnAHealthyFolderFindsNoFaultAndTouchesNothing) {
    Agent agent("doctor-healthy");
    // One value goes to each store (LogServerPort to NetbarCfg.ini, CenterPort to the environment
    // store). Both files then exist, so the snapshot below compares real bytes rather than two
    // absences.
    ASSERT_EQ(agent.Tool({"set", "LogServerPort", "514"}).exitCode, 0u);
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    const Snapshot before(agent);
    const Json doc = Doctor(agent, 0);
    EXPECT_EQ(doc["healthy"], true);
    EXPECT_EQ(Details(doc, "fail"), std::vector<std::string>{});
    std::set<std::string> names;
    for (const Json& c : doc["checks"])
        names.insert(c["check"]);
    // Only membership is tested, so doctor may add checks beyond these six names.
    for (const char* name : {"host folder", "store", "NetbarCfg.ini", "MeskApi.dll", "local address", "clock offset"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_TRUE(AnyContains(Details(doc, "ok"), agent.ConfigFile())) << doc.dump(2);
    // Even this folder warns about MeskApi.dll. A warning leaves healthy true and exit code 0.
    EXPECT_TRUE(AnyContains(Details(doc, "warn"), "MeskApi.dll")) << doc.dump(2);
    EXPECT_EQ(doc["where"]["store"]["path"], StoreFile(agent));
    EXPECT_TRUE(Snapshot(agent) == before);
    // Snapshot sees only the two store files. This covers a Files folder that a getter could have
    // created as a side effect.
    EXPECT_FALSE(DirectoryExists(agent.dir() + "\\Files"));

    // On a PC with nothing yet, it creates nothing.
    Agent empty("doctor-empty");
    // An agent where nothing was ever set. Doctor must still pass with exit 0 and must not bring
    // the store folder, the profile or the Files folder into being.
    const Json fresh = Doctor(empty, 0);
    EXPECT_FALSE(DirectoryExists(empty.storeDir()));
    EXPECT_FALSE(FileExists(empty.ConfigFile()));
    EXPECT_FALSE(DirectoryExists(empty.dir() + "\\Files"));
}

TEST(Tavixcfg, DoctorNamesEachWarning) {
    Agent agent("doctor-warnings");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    // A leftover named like a set-aside damaged store. The warning must quote its name followed by
    // a date, and the test matches only a year beginning with 20.
    tcs_test::WriteFileText(agent.storeDir() + "\\store.corrupt-1", "old damaged bytes");
    ASSERT_TRUE(DeleteFileA((agent.storeDir() + "\\readers.dat").c_str()));
    // Each line of this text carries one fault: a misspelled key, a section reopened in another
    // case, a key repeated in another case, a non-numeric port, a stray control byte after an
    // address, and an unknown section. The line numbers quoted in the warnings below count lines
    // of this text from the first [Network] as 1.
    tcs_test::WriteFileText(agent.ConfigFile(),
                            "[Network]\r\nLogServerAddr=10.0.0.1\r\nLogServrPort=514\r\n"
                            "[NetWork]\r\nlogserveraddr=10.0.0.2\r\nProberDownLoadPort=12ab\r\n"
                            "LocalAddr=1.2.3.4\x01\r\n[Extra]\r\nA=1\r\n");
    const Snapshot before(agent);
    const Json doc = Doctor(agent, 0);
    // None of these faults counts as a failure, so healthy stays true and doctor exits 0.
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
    EXPECT_TRUE(AnyContains(warns, "readers.dat is missing")) << all;
    // Doctor leaves the spoiled profile, the leftover copy and the missing readers.dat exactly as
    // they were.
    EXPECT_TRUE(Snapshot(agent) == before);
}

TEST(Tavixcfg, DoctorFailsOnADamagedStoreAndLeavesItAsItIs) {
    Agent agent("doctor-damaged");
    ASSERT_EQ(agent.Tool({"set", "CenterPort", "9000"}).exitCode, 0u);
    std::string bytes = tcs_test::ReadFileText(StoreFile(agent));
    // The size check makes sure 64 bytes exist to overwrite. The filler damages the start of the
    // store while keeping its length.
    ASSERT_GT(bytes.size(), 64u);
    for (size_t i = 0; i < 64; ++i)
        bytes[i] = static_cast<char>(0x5a);
    tcs_test::WriteFileText(StoreFile(agent), bytes);

    const ToolRun run = agent.Tool({"doctor", "--json"});
    // These two checks run before the possible skip. Any environment.dll, even one without the
    // inspection entry, must leave the damaged store byte for byte and set no copy aside.
    EXPECT_EQ(tcs_test::ReadFileText(StoreFile(agent)), bytes) << "doctor repaired the store";
    EXPECT_FALSE(FileExists(agent.storeDir() + "\\store.corrupt-1")) << "doctor kept a copy aside";
    if (!EnvironmentCanBeInspected())
        GTEST_SKIP() << "this environment.dll has no inspection entry (ordinal 6)";
    // Exit code 1 means a failing check; bad command-line input gives 2 instead.
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    const Json doc = ParsedJson(run.out);
    EXPECT_EQ(doc["healthy"], false);
    EXPECT_TRUE(AnyContains(Details(doc, "fail"), "store: " + StoreFile(agent))) << doc.dump(2);
}

// A fault of the agent's folder or of the store's place: doctor fails and
// says which, naming the file or the variable and its value.
TEST(Tavixcfg, DoctorFailsOnAFolderThatCannotServe) {
    // name is both the agent folder and the trace label. spoil damages the prepared folder. check
    // is the check that must fail, and named is text its detail must carry, such as a command to
    // run or the variable with its value.
    const struct {
        const char* name;
        void (*spoil)(Agent& agent);
        const char* check;
        const char* named;
    } cases[] = {
        {"doctor-no-ini", [](Agent& a) { DeleteFileA(a.ConfigFile().c_str()); }, "NetbarCfg.ini", "tcs_probe.exe"},
        {"doctor-read-only-ini", [](Agent& a) { SetFileAttributesA(a.ConfigFile().c_str(), FILE_ATTRIBUTE_READONLY); },
         "NetbarCfg.ini", "attrib -r"},
        {"doctor-relative-dir", [](Agent& a) { a.SetStoreDir("store\\here"); }, "store location",
         "TAVIX_ENVIRONMENT_DIR=store\\here"},
        {"doctor-no-environment", [](Agent& a) { DeleteFileA((a.dir() + "\\environment.dll").c_str()); },
         "environment.dll", "environment.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Agent agent(c.name);
        // Setting LogServerPort writes NetbarCfg.ini, so the first two cases have a file to delete
        // or mark read-only.
        ASSERT_EQ(agent.Tool({"set", "LogServerPort", "514"}).exitCode, 0u);
        c.spoil(agent);
        const Json doc = Doctor(agent, 1);
        EXPECT_EQ(doc["healthy"], false);
        // Appending ": " makes the match land on the check name at the start of a Details string,
        // not on some other detail that mentions it.
        EXPECT_TRUE(AnyContains(Details(doc, "fail"), std::string(c.check) + ": ")) << doc.dump(2);
        EXPECT_TRUE(AnyContains(Details(doc, "fail"), c.named)) << doc.dump(2);
        // Clears the read-only flag after each case, so the read-only profile is not left behind.
        // For the other cases this call has no effect.
        SetFileAttributesA(agent.ConfigFile().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A store no program can find: show, set and doctor tell the same story and
// name the variable that put it there.
TEST(Tavixcfg, EveryCommandNamesARelativeStoreFolder) {
    Agent agent("relative-dir");
    agent.SetStoreDir("store\\here");
    const std::string named = "TAVIX_ENVIRONMENT_DIR=store\\here";
    // show still exits 0 and names the variable. set refuses with exit 1, and doctor fails.
    ToolRun run = agent.Tool({"show"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find(named), std::string::npos) << run.out;
    run = agent.Tool({"set", "CenterPort", "9000"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    const Json doc = Doctor(agent, 1);
    EXPECT_TRUE(AnyContains(Details(doc, "fail"), named)) << doc.dump(2);
}

// Without environment.dll the library cannot load: tavixcfg still starts,
// helps, says why --version cannot tell the library's version, and the
// commands that need the library say what is missing.
TEST(Tavixcfg, RunsWithoutEnvironmentDll) {
    Agent agent("no-environment");
    // Asserting the delete proves the DLL was there, so the checks below test its removal rather
    // than a folder that never had it.
    ASSERT_TRUE(DeleteFileA((agent.dir() + "\\environment.dll").c_str()));
    ToolRun run = agent.Tool({"help"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    // help lists setting names such as CenterAddr without loading the library.
    EXPECT_NE(run.out.find("CenterAddr"), std::string::npos);
    run = agent.Tool({"--version"});
    // --version exits 1 but explains on standard output, whereas show reports the missing DLL on
    // standard error.
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.out.find("environment.dll"), std::string::npos) << run.out;
    run = agent.Tool({"show"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("environment.dll"), std::string::npos) << run.err;
    run = agent.Tool({"doctor"});
    EXPECT_EQ(run.exitCode, 1u);
    // Doctor's output must name the agent folder, where the DLL is looked for.
    EXPECT_NE(run.out.find(agent.dir()), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tcs_tools_test
