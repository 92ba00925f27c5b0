// Removing keys: results, what a removal frees, listing keys, and a remover
// killed at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "child_codes.h"
#include "environment.h"
#include "pattern.h"
#include "store_fixture.h"
#include "store_support.h"

using namespace envtest;

namespace {

// Walks the listing from cursor 0 until EnvKeys stops answering ENV_OK; a set is used, so each key
// either is or is not among the results and the tests below check with count.
std::set<std::string> ListedKeys() {
    std::set<std::string> keys;
    unsigned int cursor = 0;
    // Room for the longest allowed key plus its terminating zero.
    char key[ENV_MAX_KEY + 1];
    while (EnvKeys(&cursor, key, sizeof key) == ENV_OK)
        keys.insert(key);
    return keys;
}

TEST_F(StoreTest, ARemovedKeyIsGoneAndCanComeBack) {
    ASSERT_EQ(WriteText("Remove.Me", "v1"), ENV_OK);
    ASSERT_EQ(WriteText("Remove.Neighbour", "stays"), ENV_OK);
    EXPECT_EQ(EnvDelete("Remove.Me"), ENV_OK);
    int r = 0;
    ReadText("Remove.Me", &r);
    EXPECT_EQ(r, ENV_NOT_FOUND);
    EXPECT_EQ(EnvDelete("Remove.Me"), ENV_NOT_FOUND) << "removing twice";
    EXPECT_EQ(EnvDelete("Remove.Never.Written"), ENV_NOT_FOUND);
    EXPECT_EQ(ReadText("Remove.Neighbour"), "stays");
    EXPECT_EQ(WriteText("Remove.Me", "v2"), ENV_OK);
    EXPECT_EQ(ReadText("Remove.Me"), "v2");

    // Null, empty and one character over ENV_MAX_KEY are each refused as ENV_FAILED, not reported
    // as ENV_NOT_FOUND.
    const std::string too_long(ENV_MAX_KEY + 1, 'k');
    for (const char* bad : {static_cast<const char*>(nullptr), "", too_long.c_str()}) {
        EXPECT_EQ(EnvDelete(bad), ENV_FAILED);
    }
}

// Keys that share one home: removing one in the middle of their probe chain
// leaves the others reachable, and a new key of that home takes its place.
TEST_F(StoreTest, RemovalInsideAChainOfCollidingKeysLosesNoOther) {
    // Gathers four keys whose Fnv modulo ENV_MAX_KEYS equals that of Chain.0, trying Chain.1,
    // Chain.2 and so on until three more match.
    std::vector<std::string> chain = {"Chain.0"};
    for (int n = 1; chain.size() < 4; ++n) {
        const std::string k = "Chain." + std::to_string(n);
        if (Fnv(k) % ENV_MAX_KEYS == Fnv(chain[0]) % ENV_MAX_KEYS)
            chain.push_back(k);
    }
    for (const std::string& k : chain)
        ASSERT_EQ(WriteText(k, "of " + k), ENV_OK);
    // Removing the second leaves a hole between the first and the later ones, which the reads
    // below must still reach past.
    ASSERT_EQ(EnvDelete(chain[1].c_str()), ENV_OK);
    for (size_t i = 0; i < chain.size(); ++i) {
        int r = 0;
        const std::string got = ReadText(chain[i], &r);
        if (i == 1) {
            EXPECT_EQ(r, ENV_NOT_FOUND);
        } else {
            EXPECT_EQ(got, "of " + chain[i]);
        }
    }
    // With the last of the chain removed and rewritten, the third is read again to show the
    // rewrite took no slot of it.
    ASSERT_EQ(EnvDelete(chain[3].c_str()), ENV_OK);
    ASSERT_EQ(WriteText(chain[3], "back"), ENV_OK);
    EXPECT_EQ(ReadText(chain[3]), "back");
    EXPECT_EQ(ReadText(chain[2]), "of " + chain[2]);
}

TEST_F(StoreTest, KeysAreListedOnceEachAndRemovedOnesNot) {
    ASSERT_EQ(WriteText("List.A", "a"), ENV_OK);
    ASSERT_EQ(WriteText("List.B", "b"), ENV_OK);
    ASSERT_EQ(WriteText("List.C", "c"), ENV_OK);
    ASSERT_EQ(EnvDelete("List.B"), ENV_OK);
    const std::set<std::string> keys = ListedKeys();
    EXPECT_EQ(keys.count("List.A"), 1u);
    EXPECT_EQ(keys.count("List.B"), 0u);
    EXPECT_EQ(keys.count("List.C"), 1u);

    // Too small a buffer: nothing written, the cursor stays.
    unsigned int cursor = 0;
    // Three bytes hold at most a two-character key, so any longer listed key gives ENV_TOO_LONG.
    char small[3] = {'x', 'x', 'x'};
    int r = ENV_OK;
    // Steps until the listing stops; if every key fitted, r is not ENV_TOO_LONG and the cursor
    // checks are skipped.
    while ((r = EnvKeys(&cursor, small, sizeof small)) == ENV_OK) {
    }
    if (r == ENV_TOO_LONG) {
        const unsigned int at = cursor;
        EXPECT_EQ(EnvKeys(&cursor, small, sizeof small), ENV_TOO_LONG);
        EXPECT_EQ(cursor, at);
    }
    // A null cursor or a null buffer is refused outright.
    EXPECT_EQ(EnvKeys(nullptr, small, sizeof small), ENV_FAILED);
    EXPECT_EQ(EnvKeys(&cursor, nullptr, 0), ENV_FAILED);
}

// The child fills, cleans and refills the store itself; only its exit code is checked here.
TEST(StoreRemovalTest, AFullStoreCleanedTakesNewKeys) {
    EXPECT_EQ(RunChildIn(FreshDir("full-cleaned"), "fill-clean"), kOk);
}

TEST(StoreRemovalTest, TheToolsOfAChildRemoveAndReport) {
    const std::string dir = FreshDir("remove-child");
    EXPECT_EQ(RunChildIn(dir, "put Child.Key v"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(dir, "remove Child.Key"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(dir, "remove Child.Key"), ResultCode(ENV_NOT_FOUND));
    EXPECT_EQ(RunChildIn(dir, "check Child.Key v"), ResultCode(ENV_NOT_FOUND));
}

// Writers and removers killed at random points, over and over: the other
// keys keep their values, and the store needs no repair.
TEST(StoreRemovalTest, ARemoverKilledMidwayLosesNothingElse) {
    const std::string dir = FreshDir("remove-killed");
    ASSERT_EQ(RunChildIn(dir, "known-write"), kOk);
    // The kill comes later each round, after 150 ms in round 0 and 150 + 97 * 5 = 635 ms in round
    // 5, so it lands at different points of the work.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
            Child churn("churn Churn 24");
            ASSERT_TRUE(churn.started());
            Sleep(150 + 97 * round);
            // Wait(0) returns -1 only when the child has not yet exited, so the kill interrupts it
            // rather than finding it done.
            EXPECT_EQ(churn.Wait(0), -1) << "still at work when killed";
            churn.Kill();
        }
        // A fresh process must open the store and find every known key with its value after each
        // kill.
        EXPECT_EQ(RunChildIn(dir, "open"), ResultCode(ENV_OK));
        EXPECT_EQ(RunChildIn(dir, "known-check -"), kOk);
    }
    // No corrupt copies means no open ever found damage to repair.
    EXPECT_TRUE(CorruptCopies(dir).empty());
}

// ---- inspection ------------------------------------------------------------

TEST(StoreInspectTest, InspectionReportsWithoutChangingAnything) {
    EnvInspection report = {};
    // A null report and a size one byte short of the structure are both refused.
    EXPECT_EQ(EnvInspect(nullptr), ENV_FAILED);
    report.size = sizeof report - 1;
    EXPECT_EQ(EnvInspect(&report), ENV_FAILED);

    const std::string missing = FreshDir("inspect-missing");
    {
        ScopedEnv env("TAVIX_ENVIRONMENT_DIR", missing.c_str());
        report = {};
        report.size = sizeof report;
        // Inspecting a folder that does not exist succeeds as a call and reports the store as
        // ENV_NOT_FOUND.
        ASSERT_EQ(EnvInspect(&report), ENV_OK);
        EXPECT_EQ(report.state, ENV_NOT_FOUND);
        EXPECT_STRCASEEQ(report.folder, missing.c_str());
        EXPECT_FALSE(PathExists(missing)) << "nothing is created";
    }

    const std::string dir = FreshDir("inspect");
    ASSERT_EQ(RunChildIn(dir, "known-write"), kOk);
    ASSERT_EQ(RunChildIn(dir, "remove Known.0"), ResultCode(ENV_OK));
    ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
    report = {};
    report.size = sizeof report;
    ASSERT_EQ(EnvInspect(&report), ENV_OK);
    EXPECT_EQ(report.state, ENV_OK);
    // Known.0 was removed, so one key fewer than the known set.
    EXPECT_EQ(report.keys_used, KnownKeys().size() - 1);
    EXPECT_EQ(report.keys_capacity, static_cast<unsigned>(ENV_MAX_KEYS));
    EXPECT_EQ(report.file_size, ReadBytes(dir + "\\store.dat").size());
    EXPECT_EQ(report.writable, 1);
    EXPECT_EQ(report.lock_held, 0);
    EXPECT_STRCASEEQ(report.folder, dir.c_str());

    std::vector<uint8_t> bytes = ReadBytes(dir + "\\store.dat");
    const std::vector<uint8_t> value = PatternValue("Known.4", 1);
    // Locates 16 bytes of Known.4's value, taken from offset 8, inside store.dat and flips the low
    // bit of the first one, say 0x41 to 0x40.
    const long long at = FindBytes(bytes, value.data() + 8, 16);
    ASSERT_GE(at, 0);
    const uint8_t flipped = bytes[at] ^ 1;
    ASSERT_TRUE(PatchBytes(dir + "\\store.dat", at, &flipped, 1));
    bytes = ReadBytes(dir + "\\store.dat");
    report = {};
    report.size = sizeof report;
    ASSERT_EQ(EnvInspect(&report), ENV_OK);
    EXPECT_EQ(report.state, ENV_CORRUPT);
    // The file must be byte for byte as it was before the inspection, and no copy kept aside.
    EXPECT_TRUE(ReadBytes(dir + "\\store.dat") == bytes) << "inspection repairs nothing";
    EXPECT_TRUE(CorruptCopies(dir).empty());
}

}  // namespace
