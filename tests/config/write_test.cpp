// Writes of NetbarCfg.ini are whole or nothing: a writer stopped at any
// point of a write leaves the old file or the new one, a fresh process then
// reads every key, and nothing the dead writer left is taken for the
// settings or piles up. Writers share one lock per folder however the
// folder is spelled; a file that refuses writing stays as it was.
//
// config_child.exe runs here on the test build of the library, whose writer
// stops where TAVIX_CONFIG_TEST_STOP says: it leaves "hook-reached" in its
// folder and dies with exit code 77 ("hang": it stops for good holding the
// writers' lock).
#include <gtest/gtest.h>

#include "test_support.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tcs_test;

namespace {

constexpr DWORD kStoppedByHook = 77;
constexpr DWORD kLockWaitMs = 5000;  // the library's bound for a writer's wait

const char kStartingFile[] =
    "; agent settings\r\n"
    "[Network]\r\nLogServerAddr=10.0.0.1\r\nLogServerPort=514\r\nProberDownLoadHost=dl.example\r\n"
    "ProberDownLoadPort=8080\r\n"
    "[HANDSHAKE]\r\nLastActiveTime=111\r\n"
    "[Other]\r\nKeep=yes\r\n";

// A folder of its own with the child program and the library beside it.
std::string FreshFolder(const std::string& name) {
    const std::string dir = JoinPath(ThisProgramDirectory(), name);
    RemoveTree(dir);
    CopyBesideMe({"config_child.exe", "TavixConfigSet.dll", "environment.dll"}, dir);
    return dir;
}

std::string Config(const std::string& dir) { return JoinPath(dir, "NetbarCfg.ini"); }

// The results the child printed, one per call ("= result\ttext" lines).
std::vector<std::string> Results(const ProcessResult& r) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = r.output.find("= ", at)) != std::string::npos) {
        const size_t end = r.output.find_first_of("\r\n", at);
        lines.push_back(r.output.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2));
        at = end == std::string::npos ? r.output.size() : end;
    }
    return lines;
}

ProcessResult Call(const std::string& exe, const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"call"};
    args.insert(args.end(), calls.begin(), calls.end());
    return RunProcess(exe, args);
}

ProcessResult CallIn(const std::string& dir, const std::vector<std::string>& calls) {
    return Call(JoinPath(dir, "config_child.exe"), calls);
}

// Every key, as a fresh process reads it.
std::vector<std::string> ReadEveryKey(const std::string& dir) {
    return Results(CallIn(dir, {"GetLogServerAddr", "GetLogServerPort", "GetProberDownLoadHost",
                                "GetProberDownLoadPort", "GetLastActiveTime", "GetLastFaiLedTime"}));
}

// What the platform's own writer makes of text with one more write.
std::string AfterBareWrite(const std::string& text, const char* section, const char* key, const char* value) {
    const std::string scratch = JoinPath(ThisProgramDirectory(), "bare-write.ini");
    WriteFileText(scratch, text);
    WritePrivateProfileStringA(section, key, value, scratch.c_str());
    const std::string result = ReadFileText(scratch);
    DeleteFileA(scratch.c_str());
    return result;
}

TEST(WholeWrite, AWriterStoppedAnywhereLeavesTheOldFileOrTheNewAndEveryKey) {
    const struct {
        const char* stop;
        bool keyExisted;  // LastActiveTime is in the file, else LastFaiLedTime is written new
        bool newFileExpected;
    } cases[] = {
        {"copy-written", true, false},  {"copy-written", false, false}, {"copy-flushed", true, false},
        {"copy-flushed", false, false}, {"replaced", true, true},       {"replaced", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stop) + (c.keyExisted ? ", key in the file" : ", key new"));
        const std::string dir = FreshFolder("stopped");
        WriteFileText(Config(dir), kStartingFile);
        const char* key = c.keyExisted ? "LastActiveTime" : "LastFaiLedTime";
        const std::string call = std::string(c.keyExisted ? "SetLastActiveTime" : "SetLastFaiLedTime") + "|999";
        const std::string oldText = kStartingFile;
        const std::string newText = AfterBareWrite(oldText, "HANDSHAKE", key, "999");
        {
            ScopedEnv stop("TAVIX_CONFIG_TEST_STOP", c.stop);
            EXPECT_EQ(CallIn(dir, {call}).exitCode, kStoppedByHook);
        }
        EXPECT_TRUE(FileExists(JoinPath(dir, "hook-reached"))) << "the writer died at its stop point";

        EXPECT_EQ(ReadFileText(Config(dir)), c.newFileExpected ? newText : oldText);
        const std::string written = c.newFileExpected ? "999" : (c.keyExisted ? "111" : "0");
        const std::vector<std::string> expected = {"0\t10.0.0.1",
                                                   "514",
                                                   "0\tdl.example",
                                                   "8080",
                                                   c.keyExisted ? written : "111",
                                                   c.keyExisted ? "0" : written};
        EXPECT_EQ(ReadEveryKey(dir), expected);

        // The next writer is not held up, and nothing of the dead one stays.
        EXPECT_EQ(Results(CallIn(dir, {"SetLogServerPort|515"})), std::vector<std::string>{"1"});
        EXPECT_EQ(ReadFileText(Config(dir)),
                  AfterBareWrite(c.newFileExpected ? newText : oldText, "Network", "LogServerPort", "515"));
        EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
    }
}

// Copies left by dead writers, one of them held open by another program:
// the write goes through, and the next one leaves only what is still held.
TEST(WholeWrite, LeftCopiesAreClearedAndOneHeldOpenStopsNothing) {
    const std::string dir = FreshFolder("left-copies");
    WriteFileText(Config(dir), kStartingFile);
    for (char slot = '0'; slot <= '9'; ++slot)
        WriteFileText(JoinPath(dir, std::string("NetbarCf") + slot + ".tmp"), "[HANDSHAKE]\r\nLastActiveTime=5\r\n");
    tavix::UniqueHandle held(
        CreateFileA(JoinPath(dir, "NetbarCf0.tmp").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|7", "GetLastActiveTime", "GetLogServerPort"})),
              (std::vector<std::string>{"0", "7", "514"}));
    EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{"NetbarCf0.tmp"});
    held.reset();
    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|8"})), std::vector<std::string>{"0"});
    EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
}

// The name of a copy: "Nb", seven of 0-9 and a-v, ".tmp"; no longer than
// "NetbarCfg.ini", so that it fits wherever the file's path fits.
bool IsCopyName(const std::string& name) {
    if (name.size() != 13 || name.compare(0, 2, "Nb") != 0 || name.compare(9, 4, ".tmp") != 0)
        return false;
    return name.find_first_not_of("0123456789abcdefghijklmnopqrstuv", 2) == 9;
}

// Another account that may add to the folder plants what it likes under the
// copies' names, earlier fixed ones and the present form alike, and holds
// what it can: every write still lands, and the writer leaves what it may
// not remove where it is.
TEST(WholeWrite, NamesTakenByOthersNeverStopAWrite) {
    const std::string dir = FreshFolder("taken-names");
    WriteFileText(Config(dir), kStartingFile);
    std::vector<std::string> planted;
    for (char slot = '0'; slot <= '9'; ++slot)
        planted.push_back(std::string("NetbarCf") + slot + ".tmp");
    planted.push_back("Nb0000000.tmp");
    planted.push_back("Nbvvvvvvv.tmp");
    for (const std::string& name : planted) {
        ASSERT_TRUE(CreateDirectoryA(JoinPath(dir, name).c_str(), nullptr)) << name;
        WriteFileText(JoinPath(JoinPath(dir, name), "inside"), "x");
    }
    const std::string heldCopy = JoinPath(dir, "Nbheld000.tmp");
    WriteFileText(heldCopy, "[HANDSHAKE]\r\nLastActiveTime=5\r\n");
    tavix::UniqueHandle held(CreateFileA(heldCopy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const std::string value = std::to_string(round);
        EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|" + value, "GetLastActiveTime"})),
                  (std::vector<std::string>{"0", value}));
    }
    std::vector<std::string> left = planted;
    left.push_back("Nbheld000.tmp");
    std::sort(left.begin(), left.end());
    std::vector<std::string> found = EntriesIn(dir, "*.tmp");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, left) << "planted names stay; the writer's own copies are gone";
    held.reset();
    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|4"})), std::vector<std::string>{"0"});
    EXPECT_FALSE(FileExists(heldCopy)) << "let go of, a left copy is removed";
    EXPECT_EQ(ReadFileText(Config(dir)), AfterBareWrite(kStartingFile, "HANDSHAKE", "LastActiveTime", "4"));
}

// Writers stopped with their copy written leave it under a name of its
// own each time, of the copies' form; the next writer removes it.
TEST(WholeWrite, EveryWriterTakesANameOfItsOwn) {
    const std::string dir = FreshFolder("own-names");
    WriteFileText(Config(dir), kStartingFile);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        {
            ScopedEnv stop("TAVIX_CONFIG_TEST_STOP", "copy-written");
            EXPECT_EQ(CallIn(dir, {"SetLastActiveTime|" + std::to_string(900 + i)}).exitCode, kStoppedByHook);
        }
        const std::vector<std::string> copies = EntriesIn(dir, "*.tmp");
        ASSERT_EQ(copies.size(), 1u) << "the one the stopped writer left; the one before it is gone";
        EXPECT_TRUE(IsCopyName(copies[0])) << copies[0];
        EXPECT_EQ(std::find(names.begin(), names.end(), copies[0]), names.end()) << copies[0] << " again";
        names.push_back(copies[0]);
    }
    EXPECT_EQ(ReadFileText(Config(dir)), kStartingFile);
    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|7"})), std::vector<std::string>{"0"});
    EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
}

// A program that holds the file open, in any share mode that keeps it from
// being replaced, makes a changing write fail after the writer's wait: the
// setter gives its usual failure and says "sharing violation", not "access
// denied", and the file stays as it was. Once the hold ends, writes land.
TEST(Refusal, AProgramHoldingTheFileFailsWritesAsASharingViolation) {
    const struct {
        DWORD share;
        const char* how;
    } holds[] = {
        {0, "shares nothing"},
        {FILE_SHARE_READ, "shares reading"},
        {FILE_SHARE_READ | FILE_SHARE_WRITE, "shares reading and writing"},
    };
    for (const auto& h : holds) {
        SCOPED_TRACE(h.how);
        const std::string dir = FreshFolder("held-file");
        WriteFileText(Config(dir), kStartingFile);
        tavix::UniqueHandle held(
            CreateFileA(Config(dir).c_str(), GENERIC_READ, h.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|5", "LastError", "SetLogServerPort|1", "LastError"})),
                  (std::vector<std::string>{"-1", std::to_string(ERROR_SHARING_VIOLATION), "0",
                                            std::to_string(ERROR_SHARING_VIOLATION)}));
        held.reset();
        EXPECT_EQ(ReadFileText(Config(dir)), kStartingFile);
        EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
        EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|6", "GetLastActiveTime"})),
                  (std::vector<std::string>{"0", "6"}));
    }
}

// The platform's writer leaves a file alone when the value is there
// already; so does the library, which then neither rewrites nor renames it.
TEST(WholeWrite, AWriteOfTheValueAlreadyThereLeavesTheFileAsItIs) {
    const std::string dir = FreshFolder("unchanged");
    WriteFileText(Config(dir), kStartingFile);
    FILETIME old = {0x12345678, 0x01d00000};
    {
        const tavix::UniqueHandle file(
            CreateFileA(Config(dir).c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr));
        SetFileTime(file.get(), nullptr, nullptr, &old);
    }
    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|111", "SetLogServerPort|514"})),
              (std::vector<std::string>{"0", "1"}));
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(Config(dir).c_str(), GetFileExInfoStandard, &data);
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old), 0) << "the file was written";
    EXPECT_EQ(ReadFileText(Config(dir)), kStartingFile);
    EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
}

std::string ForwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string UpperCase(std::string path) {
    for (char& c : path)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
}

std::string ShortName(const std::string& path) {
    char shortPath[MAX_PATH] = {};
    const DWORD n = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    return n > 0 && n < sizeof shortPath ? shortPath : "";
}

// One writer holds the lock of a folder; writers started under three other
// spellings of that folder wait for it and give up after the bound, and
// then write once it is gone.
TEST(WriterLock, EverySpellingOfTheFolderSharesOneLock) {
    const std::string dir = FreshFolder("Writer Lock Spelling Folder");
    WriteFileText(Config(dir), kStartingFile);
    const std::string exe = JoinPath(dir, "config_child.exe");
    const std::string shortDir = ShortName(dir);
    ASSERT_FALSE(shortDir.empty());
    ASSERT_NE(UpperCase(shortDir), UpperCase(dir)) << "the folder has a short name of its own";
    const std::vector<std::string> spellings = {UpperCase(exe), JoinPath(shortDir, "config_child.exe"),
                                                ForwardSlashes(exe)};

    std::unique_ptr<ChildProcess> holder;
    {
        ScopedEnv stop("TAVIX_CONFIG_TEST_STOP", "hang");
        holder.reset(new ChildProcess(exe, {"call", "SetLogServerPort|1"}));
    }
    ASSERT_TRUE(WaitForFile(JoinPath(dir, "hook-reached"), 60000));

    std::vector<std::vector<std::string>> results(spellings.size());
    std::vector<DWORD> took(spellings.size());
    std::vector<std::thread> writers;
    for (size_t i = 0; i < spellings.size(); ++i)
        writers.emplace_back([&, i] {
            const DWORD start = GetTickCount();
            results[i] = Results(Call(spellings[i], {"SetLastActiveTime|7"}));
            took[i] = GetTickCount() - start;
        });
    for (std::thread& t : writers)
        t.join();
    for (size_t i = 0; i < spellings.size(); ++i) {
        SCOPED_TRACE(spellings[i]);
        EXPECT_EQ(results[i], std::vector<std::string>{"-1"}) << "a write under the lock of another";
        EXPECT_GE(took[i], kLockWaitMs * 9 / 10);
    }
    EXPECT_EQ(ReadFileText(Config(dir)), kStartingFile);

    holder->Kill();
    const char* calls[] = {"SetLastActiveTime|21", "SetLastFaiLedTime|22", "SetProberDownLoadPort|23"};
    for (size_t i = 0; i < spellings.size(); ++i) {
        SCOPED_TRACE(spellings[i]);
        EXPECT_EQ(Results(Call(spellings[i], {calls[i]})).size(), 1u);
    }
    EXPECT_EQ(ReadEveryKey(dir), (std::vector<std::string>{"0\t10.0.0.1", "514", "0\tdl.example", "23", "21", "22"}));
    EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
}

// True when an account other than the system and the administrators may
// open the file for reading its data: an entry grants it, and no entry
// ahead denies it to everyone.
bool GrantsReading(const std::string& path) {
    ACL* acl = nullptr;
    tavix::UniqueLocalMemory descriptor;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put())) != ERROR_SUCCESS)
        return false;
    bool reading = acl == nullptr;
    ACL_SIZE_INFORMATION info = {};
    if (acl && GetAclInformation(acl, &info, sizeof info, AclSizeInformation))
        for (DWORD i = 0; i < info.AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            if (!GetAce(acl, i, reinterpret_cast<void**>(&ace)))
                continue;
            PSID sid = &ace->SidStart;
            const bool read = ace->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL);
            if (ace->Header.AceType == ACCESS_DENIED_ACE_TYPE && read && IsWellKnownSid(sid, WinWorldSid))
                break;
            if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
                continue;
            if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
                continue;
            if (read)
                reading = true;
        }
    return reading;
}

// A byte-range lock can be taken through any handle that reads: the lock
// file must give reading to nobody who could then hold the writers up, and
// one made first by someone else with a weaker list is put right.
TEST(WriterLock, TheLockFileLetsNoOrdinaryAccountReadIt) {
    const std::string dir = FreshFolder("lock-security");
    const std::string lock = JoinPath(dir, "NetbarCfg.lck");
    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|1"})), std::vector<std::string>{"0"});
    ASSERT_TRUE(FileExists(lock));
    EXPECT_FALSE(GrantsReading(lock));

    SetFileAttributesA(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(lock.c_str());
    WriteFileText(lock, "");  // made by another program, with the folder's list
    if (!GrantsReading(lock)) {
        std::printf("skipped: a new file here grants nobody reading\n");
        return;
    }
    EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|2", "GetLastActiveTime"})), (std::vector<std::string>{"0", "2"}));
    EXPECT_FALSE(GrantsReading(lock));
}

// The rights an entry for everyone grants on the file (0 when none does).
DWORD EveryoneMay(const std::string& path) {
    ACL* acl = nullptr;
    tavix::UniqueLocalMemory descriptor;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put())) != ERROR_SUCCESS)
        return 0;
    if (!acl)
        return FILE_ALL_ACCESS;
    DWORD rights = 0;
    ACL_SIZE_INFORMATION info = {};
    if (GetAclInformation(acl, &info, sizeof info, AclSizeInformation))
        for (DWORD i = 0; i < info.AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            if (GetAce(acl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                IsWellKnownSid(&ace->SidStart, WinWorldSid))
                rights |= ace->Mask;
        }
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&rights, &mapping);
    return rights;
}

bool SetList(const std::string& path, const char* sddl) {
    tavix::UniqueLocalMemory descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, descriptor.put(), nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    ACL* acl = nullptr;
    GetSecurityDescriptorDacl(descriptor.get(), &present, &acl, &defaulted);
    return SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                 nullptr) == ERROR_SUCCESS;
}

// A list of the file's own is kept by a write, but not one that lets
// everyone change the file (another account's doing, to edit the settings
// later): the new file has the folder's security instead.
TEST(Security, AFileEveryoneMayChangeIsRewrittenWithTheFoldersSecurity) {
    const DWORD kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC;
    const struct {
        const char* sddl;
        const char* what;
        bool everyoneReadsAfter;
        bool everyoneChangesAfter;
    } cases[] = {
        {"D:P(A;;FA;;;WD)", "everyone may do everything", false, false},
        {"D:P(A;;FA;;;BA)(A;;0x1201bf;;;WD)", "everyone may write", false, false},
        {"D:P(A;;FA;;;BA)(A;;FR;;;WD)", "everyone may only read: kept", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = FreshFolder("file-security");
        WriteFileText(Config(dir), kStartingFile);
        ASSERT_TRUE(SetList(Config(dir), c.sddl));
        const DWORD before = EveryoneMay(Config(dir));
        if (!(before & FILE_READ_DATA)) {
            std::printf("skipped: this file system keeps no such list\n");
            return;
        }
        EXPECT_EQ(Results(CallIn(dir, {"SetLastActiveTime|5", "GetLastActiveTime"})),
                  (std::vector<std::string>{"0", "5"}));
        const DWORD after = EveryoneMay(Config(dir));
        EXPECT_EQ((after & kChange) != 0, c.everyoneChangesAfter) << std::hex << after;
        if (c.everyoneReadsAfter)
            EXPECT_TRUE(after & FILE_READ_DATA) << std::hex << after;
    }
}

TEST(Refusal, AReadOnlyFileFailsTheSetterAndStaysAsItWas) {
    const std::string dir = FreshFolder("read-only-file");
    WriteFileText(Config(dir), kStartingFile);
    SetFileAttributesA(Config(dir).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(
        Results(CallIn(dir, {"SetLogServerAddr|x", "SetLogServerPort|1", "SetLastActiveTime|5", "GetLastActiveTime"})),
        (std::vector<std::string>{"0", "0", "-1", "111"}));
    EXPECT_EQ(ReadFileText(Config(dir)), kStartingFile);
    EXPECT_EQ(GetFileAttributesA(Config(dir).c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(EntriesIn(dir, "*.tmp"), std::vector<std::string>{});
    SetFileAttributesA(Config(dir).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Refusal, AFolderThatCannotBeWrittenFailsTheSetterAndGainsNothing) {
    const std::string dir = FreshFolder("read-only-folder");
    WriteFileText(Config(dir), kStartingFile);
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string probe = JoinPath(dir, "probe.txt");
    if (tavix::UniqueHandle(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr))) {
        DeleteFileA(probe.c_str());
        SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Root ignores a folder's missing write permission; such a folder
        // only shows the failure for other accounts.
        std::printf("skipped: the read-only folder is writable here\n");
        return;
    }
    const std::vector<std::string> before = EntriesIn(dir, "*");
    EXPECT_EQ(Results(CallIn(dir, {"SetLogServerPort|1", "SetLastActiveTime|5", "GetLogServerPort"})),
              (std::vector<std::string>{"0", "-1", "514"}));
    EXPECT_EQ(ReadFileText(Config(dir)), kStartingFile);
    EXPECT_EQ(EntriesIn(dir, "*"), before);
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
