// Who may change the store: the security it gives its folder and files, what
// it does with weaker security found in place, where it refuses to be, and
// one writers' lock for every spelling of the folder.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "child_codes.h"
#include "environment.h"
#include "store_fixture.h"
#include "object_security.h"
#include "store_support.h"

using namespace envtest;
using tavix::Guarded;
using tavix::IsTrustworthy;
using tavix::SecuritySddl;

namespace {

tavix::UniqueLocalMemory Descriptor(const char* sddl) {
    tavix::UniqueLocalMemory sd;
    ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                         reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put()), nullptr);
    return sd;
}

// The descriptors the store applies, and the ones it must not trust, judged
// before anything is applied.
TEST(StoreSecurityTest, DescriptorsAreJudgedByWhoMayChangeOrBlockTheStore) {
    const char kUser[] = "S-1-5-21-1-2-3-1001";
    const struct {
        const char* sddl;
        Guarded what;
        bool self_is_user;  // kUser is the checking process's own administrator user
        bool trusted;
    } cases[] = {
        {SecuritySddl(Guarded::kFolder), Guarded::kFolder, false, true},
        {SecuritySddl(Guarded::kStore), Guarded::kStore, false, true},
        {SecuritySddl(Guarded::kLock), Guarded::kLock, false, true},
        {SecuritySddl(Guarded::kReadable), Guarded::kReadable, false, true},
        // Everyone may read the folder and the store, never the lock file.
        {SecuritySddl(Guarded::kFolder), Guarded::kLock, false, false},
        // What the folder of an older version of the store gave every account.
        {"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", Guarded::kFolder, false, false},
        {"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FW;;;BU)", Guarded::kStore, false, false},
        {"O:BAD:P(A;;FA;;;SY)(A;;WD;;;WD)", Guarded::kStore, false, false},  // may change the DACL
        {"O:BAD:P(A;;FA;;;SY)(A;;GW;;;WD)", Guarded::kFolder, false, false},
        {"O:BAD:P(A;;FA;;;SY)(A;;GR;;;WD)", Guarded::kFolder, false, true},
        {"O:BAD:P(A;OICIIO;FA;;;CO)(A;;FA;;;SY)", Guarded::kFolder, false, false},  // creators own what they make
        {"O:BAD:P(A;;FA;;;SY)(D;;FA;;;WD)", Guarded::kStore, false, true},          // denials only take away
        {"O:BAD:P", Guarded::kStore, false, true},                                  // empty DACL: none allowed
        {"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", Guarded::kFolder, false, false},   // someone else's
        {"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)", Guarded::kFolder, true, true},
        {"O:SYD:P(A;;FA;;;SY)(A;;0x1200a9;;;WD)", Guarded::kStore, false, true},
    };
    tavix::UniqueLocalMemory user;
    ASSERT_TRUE(ConvertStringSidToSidA(kUser, reinterpret_cast<PSID*>(user.put())));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sddl);
        const tavix::UniqueLocalMemory sd = Descriptor(c.sddl);
        ASSERT_TRUE(sd);
        EXPECT_EQ(IsTrustworthy(sd.get(), c.what, c.self_is_user ? user.get() : nullptr), c.trusted);
    }
    EXPECT_FALSE(IsTrustworthy(nullptr, Guarded::kStore, nullptr));

    // A null DACL lets everyone do everything.
    SECURITY_DESCRIPTOR open_sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&open_sd, SECURITY_DESCRIPTOR_REVISION));
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open_sd, admins, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open_sd, TRUE, nullptr, FALSE));
    EXPECT_FALSE(IsTrustworthy(&open_sd, Guarded::kStore, nullptr));
}

// No account but LocalSystem and the Administrators may open store.dat at
// all, so none can hold it open against the agent; readers.dat every
// account may read, and do nothing more with.
TEST(StoreSecurityTest, OnlyAdministratorsMayOpenTheStoreAndEveryAccountReadsItsCopy) {
    const struct {
        Guarded what;
        DWORD others;
    } cases[] = {
        {Guarded::kStore, 0},
        {Guarded::kReadable, 0x1200a9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SecuritySddl(c.what));
        const tavix::UniqueLocalMemory sd = Descriptor(SecuritySddl(c.what));
        ASSERT_TRUE(sd);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted) && present && dacl);
        EXPECT_EQ(tavix::RightsGrantedToOthers(dacl, FILE_ALL_ACCESS, nullptr), c.others);
    }
}

bool Trusted(const std::string& path, Guarded what) {
    tavix::UniqueLocalMemory sd;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS)
        return false;
    // Wine reports this process's own user as the owner of what it made.
    tavix::UniqueHandle token;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    PSID self = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) &&
        GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size))
        self = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    return IsTrustworthy(sd.get(), what, self);
}

// A folder and store made with weaker security (as an older version of the
// store made them, or someone before the agent) get the store's own.
TEST(StoreSecurityTest, WeakerSecurityFoundInPlaceIsRepaired) {
    const std::string dir = FreshDir("weak");
    {
        const tavix::UniqueLocalMemory weak = Descriptor("D:(A;OICI;FA;;;WD)");
        ASSERT_TRUE(weak);
        SECURITY_ATTRIBUTES sa = {sizeof sa, weak.get(), FALSE};
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), &sa));
    }
    ASSERT_EQ(RunChildIn(dir, "put Weak.Key before"), ResultCode(ENV_OK));
    {
        const tavix::UniqueLocalMemory weak = Descriptor("D:(A;;FA;;;WD)");
        SetNamedSecurityInfoA(
            const_cast<char*>(dir.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
            [&] {
                BOOL present = FALSE, defaulted = FALSE;
                PACL dacl = nullptr;
                GetSecurityDescriptorDacl(weak.get(), &present, &dacl, &defaulted);
                return dacl;
            }(),
            nullptr);
    }
    if (Trusted(dir, Guarded::kFolder))
        GTEST_SKIP() << "this system keeps no weaker security to repair";
    EXPECT_EQ(RunChildIn(dir, "put Weak.Key after"), ResultCode(ENV_OK));
    EXPECT_TRUE(Trusted(dir, Guarded::kFolder));
    EXPECT_TRUE(Trusted(dir + "\\store.dat", Guarded::kStore));
    EXPECT_EQ(RunChildIn(dir, "check Weak.Key after"), ResultCode(ENV_OK));
}

TEST(StoreLocationTest, ARelativeFolderIsRefused) {
    const std::string work = FreshDir("relative-work");
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    char old[MAX_PATH];
    GetCurrentDirectoryA(sizeof old, old);
    ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));
    for (const char* relative : {"store", ".\\store", "..\\relative-work\\store", "C:store", "\\rooted\\store"}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(RunChildIn(relative, "put Relative.Key v"), kOpenFailed);
    }
    SetCurrentDirectoryA(old);
    EXPECT_TRUE(FilesIn(work).empty());
    EXPECT_FALSE(PathExists(work + "\\store"));
    EXPECT_EQ(RunChildIn(work + "/forward/slashes", "put Relative.Key v"), ResultCode(ENV_OK))
        << "a full path may use either slash";
}

// Two processes creating keys at once, each reaching the store through
// another spelling of its folder: one lock, so no key is lost. The test run
// maps a drive letter onto a folder (TAVIX_TEST_MAPPED_DRIVE onto
// TAVIX_TEST_MAPPED_DIR); without it, the other spellings are still tried.
TEST(StoreLockTest, EverySpellingOfTheFolderSharesOneLock) {
    const std::string mapped_dir = EnvironmentVariable("TAVIX_TEST_MAPPED_DIR");
    const std::string drive = EnvironmentVariable("TAVIX_TEST_MAPPED_DRIVE");
    const bool mapped = !mapped_dir.empty() && !drive.empty();
    const std::string dir = mapped ? mapped_dir : FreshDir("spellings");
    CreateDirectoryA(dir.c_str(), nullptr);
    for (const std::string& name : FilesIn(dir))
        DeleteFileA((dir + "\\" + name).c_str());
    char full[MAX_PATH];
    ASSERT_NE(GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr), 0u);
    std::string upper = full;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> others = {upper, "\\\\?\\" + std::string(full)};
    if (mapped)
        others.push_back(drive + "\\");
    int round = 0;
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        ASSERT_EQ(RunChildIn(other, "open"), ResultCode(ENV_OK)) << "the spelling reaches the store";
        const std::string tag = "Spelling" + std::to_string(round++);
        std::unique_ptr<Child> a, b;
        {
            ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
            a.reset(new Child("writer " + tag + ".A 150 2"));
        }
        {
            ScopedEnv env("TAVIX_ENVIRONMENT_DIR", other.c_str());
            b.reset(new Child("writer " + tag + ".B 150 2"));
        }
        EXPECT_EQ(a->Wait(), kOk);
        EXPECT_EQ(b->Wait(), kOk);
        EXPECT_EQ(RunChildIn(dir, "verify " + tag + ".A 150 2"), kOk);
        EXPECT_EQ(RunChildIn(dir, "verify " + tag + ".B 150 2"), kOk);
    }
    EXPECT_TRUE(mapped) << "no drive letter was mapped onto a store folder for this run";
}

// Keys opened to every account: the same calls and results, the value moves
// with the mark, and only keys the main store marks opened are ever taken
// from the store of opened keys.
TEST_F(StoreTest, OpenedKeysReadAndWriteAsBeforeAndOnlyThoseAreHonoured) {
    ASSERT_EQ(WriteText("Opened.Key", "before"), ENV_OK);
    EXPECT_EQ(EnvIsKeyOpen("Opened.Key"), 0);
    ASSERT_EQ(EnvSetKeyOpen("Opened.Key", 1), ENV_OK);
    EXPECT_EQ(EnvSetKeyOpen("Opened.Key", 1), ENV_OK) << "opening twice";
    EXPECT_EQ(EnvIsKeyOpen("Opened.Key"), 1);
    EXPECT_EQ(ReadText("Opened.Key"), "before");
    ASSERT_EQ(WriteText("Opened.Key", "during"), ENV_OK);
    EXPECT_EQ(ReadText("Opened.Key"), "during");
    std::vector<uint8_t> big(10, 'x');
    unsigned int len = 3;
    EXPECT_EQ(EnvRead("Opened.Key", big.data(), &len), ENV_TOO_LONG);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(EnvDelete("Opened.Key"), ENV_OK) << "removes the value; the key stays open";
    int r = 0;
    ReadText("Opened.Key", &r);
    EXPECT_EQ(r, ENV_NOT_FOUND);
    EXPECT_EQ(EnvIsKeyOpen("Opened.Key"), 1);
    ASSERT_EQ(WriteText("Opened.Key", "last"), ENV_OK);
    ASSERT_EQ(EnvSetKeyOpen("Opened.Key", 0), ENV_OK);
    EXPECT_EQ(EnvIsKeyOpen("Opened.Key"), 0);
    EXPECT_EQ(ReadText("Opened.Key"), "last") << "closing keeps the value";

    // A value planted in the store of opened keys for a key that is not
    // opened is never read.
    ASSERT_EQ(EnvSetKeyOpen("Planted.Key", 1), ENV_OK);
    ASSERT_EQ(WriteText("Planted.Key", "planted"), ENV_OK);
    const std::string open_file = OwnStoreDir() + "\\open.dat";
    const std::vector<uint8_t> planted = ReadBytes(open_file);
    ASSERT_FALSE(planted.empty());
    ASSERT_EQ(EnvSetKeyOpen("Planted.Key", 0), ENV_OK);
    ASSERT_EQ(WriteText("Planted.Key", "real"), ENV_OK);
    ASSERT_TRUE(PatchBytes(open_file, 0, planted.data(), planted.size()));
    EXPECT_EQ(ReadText("Planted.Key"), "real");

    const std::string too_long(ENV_MAX_KEY + 1, 'k');
    EXPECT_EQ(EnvSetKeyOpen(nullptr, 1), ENV_FAILED);
    EXPECT_EQ(EnvSetKeyOpen(too_long.c_str(), 1), ENV_FAILED);
    EXPECT_EQ(EnvIsKeyOpen(""), ENV_FAILED);
    EXPECT_EQ(EnvIsKeyOpen("Never.Written"), 0);
}

// Damage to the store of opened keys costs the opened keys' values only.
TEST(StoreAccessTest, ADamagedStoreOfOpenedKeysCostsOnlyOpenedKeys) {
    const std::string dir = FreshDir("open-damaged");
    ASSERT_EQ(RunChildIn(dir, "known-write"), kOk);
    {
        ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
        ASSERT_EQ(RunChild("open-key Shared.Key"), ResultCode(ENV_OK));
    }
    ASSERT_EQ(RunChildIn(dir, "put Shared.Key shared"), ResultCode(ENV_OK));
    ASSERT_TRUE(TruncateFile(dir + "\\open.dat", 0));
    EXPECT_EQ(RunChildIn(dir, "known-check -"), kOk);
    const int r = RunChildIn(dir, "check Shared.Key shared");
    EXPECT_TRUE(r == ResultCode(ENV_NOT_FOUND) || r == ResultCode(ENV_OK)) << r;
    EXPECT_EQ(RunChildIn(dir, "put Shared.Key again"), ResultCode(ENV_OK));
    EXPECT_EQ(RunChildIn(dir, "check Shared.Key again"), ResultCode(ENV_OK));
    EXPECT_EQ(FilesIn(dir, "open.corrupt-*").size(), 1u);
}

}  // namespace
