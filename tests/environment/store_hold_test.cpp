// What another program can do to the store with what every account may do
// to its files: hold them open sharing as little as it may, and write
// open.dat with whatever content and size. It costs at most the opened
// keys' values, and only while it lasts.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "child_codes.h"
#include "environment.h"
#include "store_format.h"
#include "store_support.h"
#include "unique_resource.h"

using namespace envtest;
using tavix::environment::kFileSize;

namespace {

// A store in dir with a closed key and an opened one.
void MakeStoreWithOpenedKey(const std::string& dir) {
    ASSERT_EQ(RunChildIn(dir, "put Main.Key main"), ResultCode(ENV_OK));
    ASSERT_EQ(RunChildIn(dir, "open-key Shared.Key"), ResultCode(ENV_OK));
    ASSERT_EQ(RunChildIn(dir, "put Shared.Key shared"), ResultCode(ENV_OK));
}

EnvInspection InspectIn(const std::string& dir) {
    ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
    EnvInspection report = {};
    report.size = sizeof report;
    EnvInspect(&report);
    return report;
}

// A process that started while another program held the file so that no
// one else could write it writes again once the hold ends (open.dat may be
// held so by any account; store.dat only by another administrator's
// program, since no other account may open it). One that started while
// store.dat was held sharing nothing could not open the store at all, and
// reads it at its first open after the hold ends.
TEST(StoreHoldTest, AProgramHeldOffUsesTheStoreOnceTheHoldEnds) {
    const struct {
        const char* file;
        DWORD share;
        const char* command;  // env_store_child's, with key and value
        const char* key;
        const char* value;
    } cases[] = {
        {"store.dat", FILE_SHARE_READ, "write-after-hold", "Main.Key", "after"},
        {"open.dat", FILE_SHARE_READ, "write-after-hold", "Shared.Key", "after"},
        {"store.dat", 0, "read-after-hold", "Main.Key", "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.command);
        const std::string dir = FreshDir("held-writer");
        MakeStoreWithOpenedKey(dir);
        const std::string file = dir + "\\" + c.file;
        tavix::UniqueHandle hold(CreateFileA(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(hold);
        std::unique_ptr<Child> held_off;
        {
            ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
            held_off.reset(new Child(std::string(c.command) + " " + c.key + " " + c.value));
        }
        const std::string marker = dir + "\\hold-met";
        for (int i = 0; i < 1200 && !PathExists(marker); ++i)
            Sleep(50);
        EXPECT_TRUE(PathExists(marker)) << "the hold did not stop the program";
        hold.reset();
        EXPECT_EQ(held_off->Wait(), ResultCode(ENV_OK)) << "the store came back after the hold";
        EXPECT_EQ(RunChildIn(dir, std::string("check ") + c.key + " " + c.value), ResultCode(ENV_OK));
    }
}

// A program that holds open.dat sharing nothing keeps the opened key's
// value from everyone, but costs it no one: a reader is told the store
// failed, not that there is no value, and closing the key fails rather than
// dropping the value; once the hold ends, closing brings the value back.
TEST(StoreHoldTest, AHeldOpenStoreLosesNoValue) {
    const std::string dir = FreshDir("held-open-store");
    MakeStoreWithOpenedKey(dir);
    {
        const std::string file = dir + "\\open.dat";
        tavix::UniqueHandle hold(CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(hold);
        EXPECT_EQ(RunChildIn(dir, "check Shared.Key shared"), ResultCode(ENV_FAILED));
        EXPECT_EQ(RunChildIn(dir, "remove Shared.Key"), ResultCode(ENV_FAILED));
        EXPECT_EQ(RunChildIn(dir, "close-key Shared.Key"), ResultCode(ENV_FAILED));
    }
    EXPECT_EQ(RunChildIn(dir, "check Shared.Key shared"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(dir, "close-key Shared.Key"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(dir, "check Shared.Key shared"), ResultCode(ENV_OK)) << "back in the main store";
    EXPECT_EQ(RunChildIn(dir, "check Main.Key main"), ResultCode(ENV_OK));
}

// While any program has store.dat open, as every program using the store
// does for its whole life, no other program can start a hold that keeps
// others from reading or writing it; nor, while an administrator's program
// has it, one on readers.dat, which every account may read.
TEST(StoreHoldTest, NoHoldThatDeniesOthersStartsWhileTheStoreIsOpen) {
    ASSERT_NE(EnvOpen(), ENV_FAILED);
    for (const char* name : {"store.dat", "readers.dat"}) {
        SCOPED_TRACE(name);
        const std::string file = OwnStoreDir() + "\\" + name;
        const struct {
            const char* name;
            DWORD share;
            bool taken;
        } cases[] = {
            {"sharing nothing", 0, false},
            {"sharing reads", FILE_SHARE_READ, false},
            {"sharing writes", FILE_SHARE_WRITE, false},
            {"sharing both", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            tavix::UniqueHandle hold(
                CreateFileA(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_EQ(static_cast<bool>(hold), c.taken);
            if (!c.taken)
                EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
        }
    }
    EXPECT_EQ(EnvClose(), ENV_OK);
}

// open.dat with a sound header of another layout, much longer than a store,
// or both: the next writer rebuilds it without a copy of the filler, keeps
// the opened key's value when its checksum holds, and the main store never
// notices.
TEST(StoreHoldTest, AnOpenStoreOfAnyContentOrSizeIsRebuilt) {
    const struct {
        const char* name;
        bool foreign;
        long long size;
    } cases[] = {
        {"other layout", true, 0},
        {"grown to 256 MiB", false, 256ll << 20},
        {"both", true, 256ll << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshDir("open-foreign");
        MakeStoreWithOpenedKey(dir);
        const std::string open = dir + "\\open.dat";
        if (c.foreign) {
            tavix::environment::Header h;
            std::vector<uint8_t> head = ReadBytes(open);
            ASSERT_GE(head.size(), sizeof h);
            memcpy(&h, head.data(), sizeof h);
            h.format += 1;
            h.crc = tavix::environment::Crc32(&h, offsetof(tavix::environment::Header, crc));
            ASSERT_TRUE(PatchBytes(open, 0, &h, sizeof h));
            ASSERT_TRUE(PatchBytes(open, tavix::environment::kHeaderCopyOffset, &h, sizeof h));
        }
        if (c.size) {
            HANDLE f = CreateFileA(open.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            LARGE_INTEGER at;
            at.QuadPart = c.size;
            EXPECT_TRUE(SetFilePointerEx(f, at, nullptr, FILE_BEGIN) && SetEndOfFile(f));
            CloseHandle(f);
        }
        EXPECT_EQ(InspectIn(dir).open_state, ENV_CORRUPT) << "doctor's look sees it";
        EXPECT_EQ(RunChildIn(dir, "check Main.Key main"), ResultCode(ENV_OK));
        EXPECT_EQ(RunChildIn(dir, "check Shared.Key shared"), ResultCode(ENV_OK)) << "the value survives";
        EXPECT_EQ(RunChildIn(dir, "put Shared.Key again"), ResultCode(ENV_OK));
        EXPECT_EQ(RunChildIn(dir, "open-key Other.Key"), ResultCode(ENV_OK)) << "keys can still be opened";
        EXPECT_EQ(ReadBytes(open).size(), size_t{kFileSize});
        for (const std::string& copy : FilesIn(dir, "open.corrupt-*"))
            EXPECT_LE(ReadBytes(dir + "\\" + copy).size(), size_t{kFileSize}) << copy;
        EXPECT_EQ(InspectIn(dir).open_state, ENV_OK);
    }
}

// Kept-aside copies that someone holds open cannot be deleted: no new copy
// is made then, so damage that keeps coming cannot fill the disk.
TEST(StoreHoldTest, KeptCopiesStayFewWhenOldOnesCannotBeDeleted) {
    const std::string dir = FreshDir("held-copies");
    MakeStoreWithOpenedKey(dir);
    std::vector<HANDLE> held;
    for (int n = 1; n <= 3; ++n) {
        const std::string copy = dir + "\\open.corrupt-" + std::to_string(n);
        held.push_back(
            CreateFileA(copy.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
    }
    ASSERT_TRUE(TruncateFile(dir + "\\open.dat", 4096));
    EXPECT_EQ(RunChildIn(dir, "put Shared.Key again"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(dir, "check Shared.Key again"), ResultCode(ENV_OK));
    EXPECT_EQ(FilesIn(dir, "open.corrupt-*").size(), 3u);
    for (HANDLE h : held)
        CloseHandle(h);
}

// Damage that comes back as soon as it is repaired: the reads that meet it
// report it, but do not repair (and keep a copy) each time. Every repair
// numbers its copy one above the last, so the highest number counts them.
TEST(StoreHoldTest, DamageThatKeepsComingBackIsNotRepairedOnEveryRead) {
    const std::string dir = FreshDir("repeated-damage");
    const int kKeys = 12;
    ASSERT_EQ(RunChildIn(dir, "open-keys Damaged " + std::to_string(kKeys)), kOk);
    ASSERT_EQ(RunChildIn(dir, "damage-reads Damaged " + std::to_string(kKeys)), kOk);
    unsigned long highest = 0;
    for (const std::string& copy : FilesIn(dir, "open.corrupt-*"))
        highest = std::max(highest, strtoul(copy.c_str() + strlen("open.corrupt-"), nullptr, 10));
    EXPECT_GE(highest, 1u) << "the first damage is repaired at once";
    EXPECT_LE(highest, 3u) << "one repair a read would make " << kKeys;
}

}  // namespace
