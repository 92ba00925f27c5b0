// Writers that die or hang at chosen points inside EnvWrite. This program
// runs on the test build of environment.dll, whose writer stops where
// TAVIX_ENVIRONMENT_TEST_STOP says (and runs normally without it).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "child_codes.h"
#include "copy_support.h"
#include "environment.h"
#include "store_fixture.h"
#include "store_support.h"

using namespace envtest;

namespace {

using tcs_test::WaitForFile;

// For each stop point a child runs "put <key> new" and stops there. Stops at "slot-written" and
// "slot-flushed" must leave the old value, or no key if there was none; "published" must leave the
// new one.
TEST_F(StoreTest, AWriterDyingInsideAWriteLeavesTheOldValueOrTheNew) {
    // The marker shows that the child's writer reached its stop point. It is deleted before each
    // run, so finding it afterwards belongs to the current case.
    const std::string marker = OwnStoreDir() + "\\hook-reached";
    const struct {
        const char* stop;
        bool key_existed;
        bool new_value_expected;
    } cases[] = {
        {"slot-written", true, false},  {"slot-written", false, false}, {"slot-flushed", true, false},
        {"slot-flushed", false, false}, {"published", true, true},      {"published", false, true},
    };
    for (const auto& c : cases) {
        const std::string key = std::string("Crash.") + c.stop + (c.key_existed ? ".Existing" : ".New");
        SCOPED_TRACE(key);
        if (c.key_existed) {
            ASSERT_EQ(WriteText(key, "old"), ENV_OK);
        }
        DeleteFileA(marker.c_str());
        {
            // ScopedEnv sets the stop variable only for this block, so the child inherits it and
            // the variable is gone again before this process writes.
            ScopedEnv stop("TAVIX_ENVIRONMENT_TEST_STOP", c.stop);
            EXPECT_EQ(RunChild("put " + key + " new"), kHookStopped);
        }
        EXPECT_TRUE(PathExists(marker)) << "the writer died at its stop point";

        int r = 0;
        // r tells a key that was never stored (ENV_NOT_FOUND) apart from one holding empty text.
        const std::string now = ReadText(key, &r);
        if (c.new_value_expected) {
            EXPECT_EQ(now, "new");
        } else if (c.key_existed) {
            EXPECT_EQ(now, "old");
        } else {
            EXPECT_EQ(r, ENV_NOT_FOUND);
        }
        // The system dropped the dead writer's lock; the next writer goes on.
        EXPECT_EQ(WriteText(key, "after"), ENV_OK);
        EXPECT_EQ(ReadText(key), "after");
    }
    EXPECT_TRUE(CorruptCopies(OwnStoreDir()).empty()) << "a dead writer is no damage";
}

// A writer that dies after changing store.dat but before readers.dat
// followed leaves the copy behind; the next writer, of any key, makes it up.
TEST_F(StoreTest, WhatADeadWriterLeftOutOfTheCopyTheNextWriterMakesUp) {
    const std::string dir = OwnStoreDir();
    ASSERT_EQ(WriteText("Copy.Key", "old"), ENV_OK);
    {
        ScopedEnv stop("TAVIX_ENVIRONMENT_TEST_STOP", "published");
        // The child stops after store.dat holds "new" but before readers.dat follows, so the copy
        // still has "old". A write of another key brings the copy level, and CopyDifferenceIn then
        // finds no key where the two files differ.
        ASSERT_EQ(RunChild("put Copy.Key new"), kHookStopped);
    }
    EXPECT_EQ(ReadText("Copy.Key"), "new");
    EXPECT_EQ(CopyValueIn(dir, "Copy.Key"), "old") << "the copy missed it";
    EXPECT_EQ(WriteText("Copy.Other", "other"), ENV_OK);
    EXPECT_EQ(CopyValueIn(dir, "Copy.Key"), "new");
    EXPECT_EQ(CopyDifferenceIn(dir), "");
}

TEST_F(StoreTest, AHungWriterHoldsUpOnlyTheWritersOfItsOwnStore) {
    const std::string a = FreshDir("hung-a");
    const std::string b = FreshDir("hung-b");
    ASSERT_EQ(RunChildIn(a, "put Hung.Key before"), ResultCode(ENV_OK));
    std::unique_ptr<Child> hung;
    {
        ScopedEnv dir("TAVIX_ENVIRONMENT_DIR", a.c_str());
        ScopedEnv stop("TAVIX_ENVIRONMENT_TEST_STOP", "hang");
        hung.reset(new Child("put Hung.Key during"));
    }
    // Waits up to 60000 ms for the hung child to reach its stop point; from there on it holds
    // folder a's writer lock.
    ASSERT_TRUE(WaitForFile(a + "\\hook-reached", 60000));

    EXPECT_EQ(RunChildIn(b, "put Hung.Key b"), ResultCode(ENV_OK)) << "another folder, another lock";
    EXPECT_EQ(WriteText("Hung.Own", "own"), ENV_OK);
    const DWORD start = GetTickCount();
    EXPECT_EQ(RunChildIn(a, "put Hung.Key other"), ResultCode(ENV_BUSY));
    // A writer in folder a gives up with ENV_BUSY only after about ENV_LOCK_TIMEOUT_MS. Checking
    // for nine tenths of it leaves room for GetTickCount's coarse steps.
    EXPECT_GE(GetTickCount() - start, static_cast<DWORD>(ENV_LOCK_TIMEOUT_MS) * 9 / 10);
    EXPECT_EQ(RunChildIn(a, "check Hung.Key before"), ResultCode(ENV_OK)) << "readers and opening need no lock";

    // Killing the hung child frees a's lock, so the next put there succeeds.
    hung->Kill();
    EXPECT_EQ(RunChildIn(a, "put Hung.Key after"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(a, "check Hung.Key after"), ResultCode(ENV_OK));
}

}  // namespace
