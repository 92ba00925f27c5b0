// readers.dat, the copy of the store that accounts which may not open
// store.dat read: it follows the store whatever it held before, and a hold
// on it costs the administrators' processes nothing.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_codes.h"
#include "copy_support.h"
#include "environment.h"
#include "store_fixture.h"
#include "store_format.h"
#include "store_support.h"
#include "unique_resource.h"

using namespace envtest;
using tavix::environment::EntryCheck;
using tavix::environment::kFileSize;
using tavix::environment::kKeyField;

namespace {

std::string Key(int n) { return "Copy.Key." + std::to_string(n); }

// Enough keys in a table of 1024 that many share a home, so that removals
// leave dead entries inside probe chains.
void History(Table& t, int keys) {
    for (int n = 0; n < keys; ++n)
        t.Put(Key(n), "first " + std::to_string(n));
}

// Later changes a copy may have missed: rewrites, removals inside chains,
// new keys taking the dead entries, a lost value and an opened key.
void LaterChanges(Table& t) {
    for (int n = 0; n < 400; n += 3)
        t.Remove(Key(n));
    for (int n = 1; n < 400; n += 5)
        t.Put(Key(n), "second " + std::to_string(n));
    for (int n = 400; n < 460; ++n)
        t.Put(Key(n), "new " + std::to_string(n));
    t.Put(Key(2), std::string(ENV_MAX_VALUE, 'x'));
    t.Put(Key(4), "", tavix::environment::kOpenKey);
    t.Lose(Key(7));
    t.Put(Key(10), "");
}

TEST(ReadersCopyTest, TheCopyFollowsTheStoreWhateverItHeldBefore) {
    const struct {
        const char* name;
        std::function<void(Table&, Table&)> make;  // the store, the copy as found
    } cases[] = {
        {"a fresh copy", [](Table& store, Table&) { History(store, 400), LaterChanges(store); }},
        {"a copy that missed the later changes",
         [](Table& store, Table& copy) { History(store, 400), History(copy, 400), LaterChanges(store); }},
        {"a copy ahead of a store made again",
         [](Table& store, Table& copy) { History(copy, 400), LaterChanges(copy), History(store, 50); }},
        {"a copy of other keys",
         [](Table& store, Table& copy) {
             History(store, 300);
             for (int n = 0; n < 300; ++n)
                 copy.Put("Other." + std::to_string(n), "other");
         }},
        {"a damaged copy",
         [](Table& store, Table& copy) {
             History(store, 400), LaterChanges(store);
             History(copy, 400), copy.Scribble(7);
         }},
        {"a copy that already follows",
         [](Table& store, Table& copy) {
             History(store, 400), LaterChanges(store);
             History(copy, 400), LaterChanges(copy);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table store, copy;
        c.make(store, copy);
        copy.view().FollowAll(store.view());
        EXPECT_EQ(CopyDifference(store.view(), copy.view()), "");
        EXPECT_FALSE(copy.view().FollowAll(store.view())) << "a copy that follows is left as it is";
    }
}

// What a reader of the copy gets for a key the store lost, holds opened, or
// holds empty: the same as a reader of the store.
TEST(ReadersCopyTest, LostOpenedAndEmptyValuesReadAsInTheStore) {
    Table store, copy;
    History(store, 400);
    LaterChanges(store);
    copy.view().FollowAll(store.view());
    std::string value;
    uint32_t flags = 0;
    EXPECT_EQ(FindIn(copy.view(), Key(7)), ReadResult::kLost);
    EXPECT_EQ(FindIn(copy.view(), Key(4), &value, &flags), ReadResult::kOk);
    EXPECT_EQ(flags, tavix::environment::kOpenKey);
    EXPECT_EQ(FindIn(copy.view(), Key(10), &value), ReadResult::kOk);
    EXPECT_EQ(value, "");
    EXPECT_EQ(FindIn(copy.view(), Key(0)), ReadResult::kFree) << "removed";
}

// An entry of the copy damaged to a key without a state, where the store
// has a removed key: following it never frees the entry, which would hide
// the keys past it in the chain.
TEST(ReadersCopyTest, FollowingADamagedEntryKeepsTheChainThroughIt) {
    const std::vector<std::string> keys = KeysOfOneHome(2);
    Table store, copy;
    store.Put(keys[0], "first");
    store.Put(keys[1], "second");
    store.Remove(keys[0]);
    copy.view().FollowAll(store.view());
    tavix::environment::Key k;
    ASSERT_TRUE(tavix::environment::MakeKey(keys[0].c_str(), &k));
    const uint32_t home = k.hash % ENV_MAX_KEYS;
    copy.view().entry(home)->state = 0;
    copy.view().entry(home)->key_len = static_cast<uint32_t>(keys[0].size());
    copy.view().Follow(store.view(), home);
    std::string value;
    EXPECT_EQ(FindIn(copy.view(), keys[1], &value), ReadResult::kOk);
    EXPECT_EQ(value, "second");
}

// A reader of the copy while it catches up with a store in which a key
// moved to another entry (removed, its entry taken by another key of its
// home, written again further on) and back: every key both stores hold is
// found on every read, with one of its two values, also by a reader whose
// probe passed the key's old entry before the entries it was heading for
// were freed.
TEST(ReadersCopyTest, AReaderNeverMissesAKeyWhileTheCopyCatchesUp) {
    const std::vector<std::string> home = KeysOfOneHome(4);
    Table before, after, copy;
    for (const std::string& key : home)
        before.Put(key, "before");
    History(before, 200);
    after = before;
    after.Remove(home[1]);
    for (const std::string& key : KeysOfOneHome(6))  // the first new one takes home[1]'s entry
        if (key != home[1])
            after.Put(key, "after");
    after.Put(home[1], "after");
    copy.view().FollowAll(before.view());

    std::vector<std::string> watched = home;
    for (int n = 0; n < 200; n += 7)
        watched.push_back(Key(n));
    std::atomic<bool> done{false};
    std::atomic<int> misses{0}, reads{0};
    // More readers than cores, so that some are held up inside a probe
    // while the copy changes under them.
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                for (const std::string& key : watched) {
                    std::string value;
                    if (FindIn(copy.view(), key, &value) != ReadResult::kOk)
                        ++misses;
                    ++reads;
                }
            }
        });
    for (int round = 0; round < 300; ++round)
        copy.view().FollowAll(round % 2 ? before.view() : after.view());
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(CopyDifference(before.view(), copy.view()), "");
}

// A program holding readers.dat with what every account may do to it (read,
// sharing nothing, reads or both) while no program has the store open: an
// administrator's process that starts then reads the true values and
// writes; the copy makes up what it missed at the next write once the hold
// ends.
TEST(ReadersCopyTest, AHoldOnTheCopyCostsAnAdministratorsProcessNothing) {
    const struct {
        const char* name;
        DWORD share;
    } cases[] = {
        {"sharing nothing", 0},
        {"sharing reads", FILE_SHARE_READ},
        {"sharing reads and writes", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshDir("held-copy");
        ASSERT_EQ(RunChildIn(dir, "put Main.Key main"), ResultCode(ENV_OK));
        EXPECT_EQ(CopyValueIn(dir, "Main.Key"), "main") << "made by the first writer";
        {
            const std::string copy = dir + "\\readers.dat";
            tavix::UniqueHandle hold(
                CreateFileA(copy.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(hold);
            EXPECT_EQ(RunChildIn(dir, "check Main.Key main"), ResultCode(ENV_OK));
            EXPECT_EQ(RunChildIn(dir, "put Main.Key during"), ResultCode(ENV_OK));
            EXPECT_EQ(RunChildIn(dir, "check Main.Key during"), ResultCode(ENV_OK));
        }
        EXPECT_EQ(RunChildIn(dir, "put Other.Key after"), ResultCode(ENV_OK));
        EXPECT_EQ(CopyValueIn(dir, "Main.Key"), "during");
        EXPECT_EQ(CopyDifferenceIn(dir), "");
    }
}

// A file with another name in readers.dat's place (a hard link to some
// other file, made while the folder let others in): the inspection names
// it, the next writer sets it aside and makes a fresh copy, and the other
// file keeps its bytes.
TEST(ReadersCopyTest, AFileWithOtherNamesInTheCopysPlaceIsSetAside) {
    const std::string dir = FreshDir("copy-hard-link");
    ASSERT_EQ(RunChildIn(dir, "put Main.Key main"), ResultCode(ENV_OK));
    const std::string other = FreshDir("copy-hard-link-other");
    tcs_test::WriteFileText(other, "another file's bytes");
    const std::string copy = dir + "\\readers.dat";
    ASSERT_TRUE(DeleteFileA(copy.c_str()));
    ASSERT_TRUE(CreateHardLinkA(copy.c_str(), other.c_str(), nullptr));
    auto inspect = [&] {
        ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
        EnvInspection report = {};
        report.size = sizeof report;
        EnvInspect(&report);
        return report.untrusted;
    };
    EXPECT_EQ(inspect(), unsigned{ENV_UNTRUSTED_COPY_LINK});
    EXPECT_EQ(RunChildIn(dir, "put Main.Key after"), ResultCode(ENV_OK));
    EXPECT_TRUE(PathExists(copy + ".untrusted-1"));
    EXPECT_EQ(tcs_test::ReadFileText(other), "another file's bytes");
    EXPECT_EQ(CopyValueIn(dir, "Main.Key"), "after");
    EXPECT_EQ(CopyDifferenceIn(dir), "");
    EXPECT_EQ(inspect(), 0u);
}

// Every change an administrator makes reaches the copy: writes, removals,
// opening and closing keys, and the repair of a damaged store.
TEST(ReadersCopyTest, EveryChangeReachesTheCopy) {
    const std::string dir = FreshDir("copy-changes");
    const char* steps[] = {
        "put A.Key one",   "put B.Key two",  "remove A.Key",    "open-key C.Key",
        "put C.Key three", "put A.Key four", "close-key C.Key", "put B.Key five",
    };
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        EXPECT_EQ(RunChildIn(dir, step), ResultCode(ENV_OK));
        EXPECT_EQ(CopyDifferenceIn(dir), "");
    }
    // B.Key's value damaged in store.dat alone: the repair that loses it
    // loses it in the copy too.
    std::vector<uint8_t> bytes = ReadBytes(dir + "\\store.dat");
    const long long at = FindBytes(bytes, "five", 4);
    ASSERT_GE(at, 0);
    const char bad = 'F';
    ASSERT_TRUE(PatchBytes(dir + "\\store.dat", static_cast<size_t>(at), &bad, 1));
    EXPECT_EQ(RunChildIn(dir, "open"), ResultCode(ENV_REPAIRED));
    EXPECT_EQ(CopyDifferenceIn(dir), "");
    EXPECT_EQ(CopyValueIn(dir, "B.Key"), "(none)");
    EXPECT_EQ(CopyValueIn(dir, "A.Key"), "four");
}

// A writer that keeps no copy (an older environment.dll beside another
// program) changes store.dat alone: the next writer that keeps one finds
// the store changed since the copy last followed it, and the copy follows it
// in every entry.
TEST_F(StoreTest, AChangeByAWriterThatKeepsNoCopyReachesTheCopyAtTheNextWrite) {
    const std::string dir = OwnStoreDir();
    ASSERT_EQ(WriteText("Copy.Elsewhere", "before"), ENV_OK);
    {
        const std::string file = dir + "\\store.dat";
        tavix::UniqueHandle f(CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(f);
        tavix::UniqueHandle mapping(CreateFileMappingA(f.get(), nullptr, PAGE_READWRITE, 0, kFileSize, nullptr));
        ASSERT_TRUE(mapping);
        tavix::UniqueView memory(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kFileSize));
        ASSERT_TRUE(memory);
        PutIn(View(memory.get()), "Copy.Elsewhere", "changed");
    }
    EXPECT_EQ(ReadText("Copy.Elsewhere"), "changed");
    EXPECT_EQ(CopyValueIn(dir, "Copy.Elsewhere"), "before") << "the copy missed it";
    EXPECT_EQ(WriteText("Copy.Other", "other"), ENV_OK);
    EXPECT_EQ(CopyValueIn(dir, "Copy.Elsewhere"), "changed");
    EXPECT_EQ(CopyDifferenceIn(dir), "");
}

}  // namespace
