// OpenFileNoWait answers as CreateFileA does for every open the store makes.
// (Wine has no oplocks, so the open that would have waited on one cannot
// be shown here.)
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <string>

#include "no_wait_open.h"
#include "object_security.h"
#include "store_support.h"
#include "unique_resource.h"

using namespace envtest;

namespace {

using Opener =
    std::function<HANDLE(const char* path, DWORD access, DWORD share, DWORD disposition, SECURITY_ATTRIBUTES* sa)>;

// One way of opening a file. The tests run every case through each way and expect the two to
// agree, error code included.
struct Way {
    const char* name;
    Opener open;
};
// The order matters. Index 0 is the system call and index 1 is OpenFileNoWait, and the security
// test below compares dacls[1] with dacls[0]. Both lambdas take the same arguments, so a case
// differs only in which way it goes through.
const Way kWays[] = {
    {"CreateFileA",
     [](const char* path, DWORD access, DWORD share, DWORD disposition, SECURITY_ATTRIBUTES* sa) {
         return CreateFileA(path, access, share, sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
     }},
    {"OpenFileNoWait",
     [](const char* path, DWORD access, DWORD share, DWORD disposition, SECURITY_ATTRIBUTES* sa) {
         return tavix::OpenFileNoWait(path, access, share, disposition, sa);
     }},
};

// A folder of its own for one case and one way of opening, holding "file"
// (four bytes) and the empty folder "folder".
std::string CaseFolder(const std::string& name) {
    // CaseFolder is called once per case and per way. That keeps a file one way creates, such as
    // "new" under OPEN_ALWAYS, from changing what the other way finds.
    const std::string dir = FreshDir("no-wait-" + name);
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\folder").c_str(), nullptr);
    tcs_test::WriteFileText(dir + "\\file", "data");
    return dir;
}

// The error is kept on success too. OPEN_ALWAYS on an existing file succeeds with
// ERROR_ALREADY_EXISTS, while other successes are expected to leave ERROR_SUCCESS.
struct Outcome {
    bool opened;
    DWORD error;  // GetLastError() right after, success or not
};

Outcome Open(const Way& way, const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    // A sentinel value that no open sets, so a way that fails to set the last error on success
    // shows up as a mismatch against ERROR_SUCCESS.
    SetLastError(0xdeadbeef);
    tavix::UniqueHandle file(way.open(path.c_str(), access, share, disposition, nullptr));
    // This is read while the handle is still open and before any other call can overwrite the last
    // error.
    const DWORD error = GetLastError();
    return {static_cast<bool>(file), error};
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST(NoWaitOpenTest, AnswersAsCreateFileDoes) {
    struct Case {
        const char* what;
        // The prefix is joined directly to the folder's full path, for example "\\?\" + dir +
        // "\file", so the same file is reached under another spelling.
        const char* prefix;  // spelling of the case's folder: "", "\\?\" or "\\.\"
        const char* name;    // in the case's folder
        DWORD access;
        DWORD disposition;
        bool held;  // "file" is held open by another handle sharing nothing
        Outcome want;
    };
    // Every case opens with both read and write sharing. A sharing violation can therefore come
    // only from the hold. "a folder" fails with ERROR_ACCESS_DENIED because no backup-semantics
    // flag is passed.
    const Case cases[] = {
        {"an existing file", "", "file", GENERIC_READ, OPEN_EXISTING, false, {true, ERROR_SUCCESS}},
        {"an existing file, for writing", "", "file", kReadWrite, OPEN_EXISTING, false, {true, ERROR_SUCCESS}},
        {"an existing file, OPEN_ALWAYS", "", "file", kReadWrite, OPEN_ALWAYS, false, {true, ERROR_ALREADY_EXISTS}},
        {"a missing file, OPEN_ALWAYS", "", "new", kReadWrite, OPEN_ALWAYS, false, {true, ERROR_SUCCESS}},
        {"a missing file, CREATE_NEW", "", "new", kReadWrite, CREATE_NEW, false, {true, ERROR_SUCCESS}},
        {"a missing file", "", "missing", GENERIC_READ, OPEN_EXISTING, false, {false, ERROR_FILE_NOT_FOUND}},
        {"a missing folder", "", "nowhere\\file", GENERIC_READ, OPEN_EXISTING, false, {false, ERROR_PATH_NOT_FOUND}},
        {"a missing folder, OPEN_ALWAYS",
         "",
         "nowhere\\file",
         kReadWrite,
         OPEN_ALWAYS,
         false,
         {false, ERROR_PATH_NOT_FOUND}},
        {"an existing file, CREATE_NEW", "", "file", kReadWrite, CREATE_NEW, false, {false, ERROR_FILE_EXISTS}},
        {"a folder", "", "folder", GENERIC_READ, OPEN_EXISTING, false, {false, ERROR_ACCESS_DENIED}},
        {"a held file", "", "file", GENERIC_READ, OPEN_EXISTING, true, {false, ERROR_SHARING_VIOLATION}},
        {"a held file, OPEN_ALWAYS", "", "file", kReadWrite, OPEN_ALWAYS, true, {false, ERROR_SHARING_VIOLATION}},
        {"a device path", "\\\\?\\", "file", kReadWrite, OPEN_EXISTING, false, {true, ERROR_SUCCESS}},
        {"a device path, missing file",
         "\\\\?\\",
         "missing",
         GENERIC_READ,
         OPEN_EXISTING,
         false,
         {false, ERROR_FILE_NOT_FOUND}},
        {"a device path, OPEN_ALWAYS", "\\\\?\\", "new", kReadWrite, OPEN_ALWAYS, false, {true, ERROR_SUCCESS}},
        {"a dot device path", "\\\\.\\", "file", GENERIC_READ, OPEN_EXISTING, false, {true, ERROR_SUCCESS}},
    };
    // Counts cases from 1 so that each case, together with the way's name, gets a folder name of
    // its own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.name);
            const std::string dir = CaseFolder(std::to_string(n) + "-" + way.name);
            // The hold shares nothing, so the tested open meets a sharing violation. It is
            // released when the inner iteration ends.
            tavix::UniqueHandle hold;
            if (c.held) {
                hold.reset(CreateFileA((dir + "\\file").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(hold);
            }
            const Outcome got = Open(way, c.prefix + dir + "\\" + c.name, c.access, kShareReadWrite, c.disposition);
            EXPECT_EQ(got.opened, c.want.opened);
            EXPECT_EQ(got.error, c.want.error);
        }
    }
}

// What the store relies on once a file is open: synchronous reads and writes
// at the file's position, and the security given to a file it makes.
TEST(NoWaitOpenTest, AMadeFileHasTheSecurityGivenAndSynchronousIo) {
    tavix::SecurityFor security(tavix::Guarded::kReadable);
    ASSERT_TRUE(security.valid());
    std::string dacls[2];
    for (int i = 0; i < 2; ++i) {
        const Way& way = kWays[i];
        SCOPED_TRACE(way.name);
        const std::string path = CaseFolder(std::string("made-") + way.name) + "\\made";
        {
            // OPEN_ALWAYS on a path that does not exist yet creates the file, so the given
            // security attributes are applied to it.
            tavix::UniqueHandle file(
                way.open(path.c_str(), kReadWrite, FILE_SHARE_READ, OPEN_ALWAYS, security.attributes()));
            ASSERT_TRUE(file);
            DWORD put = 0, got = 0;
            // Both writes pass no OVERLAPPED and advance the file position, leaving "abcdef".
            // Moving to offset 1 and asking for 7 bytes returns the 5 that remain, "bcdef".
            // back[7] stays 0 as the terminator.
            ASSERT_TRUE(WriteFile(file.get(), "abc", 3, &put, nullptr));
            ASSERT_TRUE(WriteFile(file.get(), "def", 3, &put, nullptr));
            ASSERT_EQ(SetFilePointer(file.get(), 1, nullptr, FILE_BEGIN), 1u);
            char back[8] = {};
            ASSERT_TRUE(ReadFile(file.get(), back, sizeof back - 1, &got, nullptr));
            EXPECT_STREQ(back, "bcdef");
        }
        // GetNamedSecurityInfoA allocates the descriptor, which sd then holds. dacl points into
        // that descriptor, so sd must outlive every use of dacl.
        tavix::UniqueLocalMemory sd;
        PACL dacl = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_TRUE(dacl);
        // Everyone reads, no one else but the trusted more (Wine names the
        // Administrators by this process's user).
        EXPECT_EQ(tavix::RightsGrantedToOthers(dacl, FILE_ALL_ACCESS, tavix::ProcessUser().sid()), 0x1200a9u);
        tavix::UniqueLocalMemory text;
        ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
            sd.get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, reinterpret_cast<char**>(text.put()), nullptr));
        // The descriptors are compared as SDDL text, so both ways must give the created file
        // exactly the same DACL, not just the same rights for others.
        dacls[i] = static_cast<const char*>(text.get());
    }
    EXPECT_EQ(dacls[1], dacls[0]);
}

// A name beyond ASCII in this process's code page names the same file both
// ways.
TEST(NoWaitOpenTest, ANonAsciiNameIsConvertedAsCreateFileConvertsIt) {
    // The A file functions convert names with the ANSI or the OEM code page, depending on
    // AreFileApisANSI, so the test converts with the same one.
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    std::string ansi;
    std::wstring wide;
    // The candidates come from three scripts, which raises the chance that one fits the current
    // code page. WC_NO_BEST_FIT_CHARS together with lossy rejects a name that could only be
    // approximated.
    for (const wchar_t* candidate : {L"\u00e9t\u00e9", L"\u4e2d\u6587", L"\u0436\u0443\u043a"}) {
        char bytes[16];
        BOOL lossy = FALSE;
        const int n =
            WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, candidate, -1, bytes, sizeof bytes, nullptr, &lossy);
        if (n > 0 && !lossy) {
            ansi = bytes;
            wide = candidate;
            break;
        }
    }
    // Skips the test when every candidate needs a replacement character, since such a name could
    // not be written in this code page at all.
    if (ansi.empty())
        GTEST_SKIP() << "code page " << code_page << " has none of the names tried";
    const std::string dir = CaseFolder("non-ascii");
    const std::string path = dir + "\\" + ansi;
    {
        // CREATE_NEW fails if the name already exists. The handle closes at the end of the block,
        // so the share-nothing open below is not blocked by it.
        tavix::UniqueHandle made(tavix::OpenFileNoWait(path.c_str(), kReadWrite, 0, CREATE_NEW));
        ASSERT_TRUE(made);
    }
    // Each byte gives at most one wide character, so dir.size() + 1 is enough room. The resize
    // trims at the terminator the conversion wrote.
    std::wstring wide_dir(dir.size() + 1, L'\0');
    ASSERT_GT(MultiByteToWideChar(code_page, 0, dir.c_str(), -1, &wide_dir[0], static_cast<int>(wide_dir.size())), 0);
    wide_dir.resize(wide_dir.find(L'\0'));
    // Looks the name up through the wide API. This shows the file was created under the characters
    // the code page gives, not under other bytes.
    EXPECT_NE(GetFileAttributesW((wide_dir + L"\\" + wide).c_str()), INVALID_FILE_ATTRIBUTES);
    tavix::UniqueHandle again(
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(again);
}

}  // namespace

namespace {

// DeleteFileNoWait and RenameNoWait as DeleteFileA and MoveFileExA (no
// replacing): the name goes or moves, a missing one and a taken target
// fail as those do, and a file held sharing nothing stays where it is.
TEST(NoWaitOpenTest, DeletesAndRenamesAsTheSystemCallsDo) {
    // An error is compared only for a case expected to fail. A null gone or there skips that
    // check.
    const struct {
        const char* name;
        std::function<bool(const std::string& dir)> change;
        bool done;
        DWORD error;
        const char* gone;   // what is no longer there after success
        const char* there;  // what is there after success
    } cases[] = {
        {"delete a file", [](const std::string& d) { return tavix::DeleteFileNoWait((d + "\\file").c_str()); }, true, 0,
         "file", nullptr},
        {"delete a missing file", [](const std::string& d) { return tavix::DeleteFileNoWait((d + "\\none").c_str()); },
         false, ERROR_FILE_NOT_FOUND, nullptr, nullptr},
        {"rename a file",
         [](const std::string& d) { return tavix::RenameNoWait((d + "\\file").c_str(), (d + "\\moved").c_str()); },
         true, 0, "file", "moved"},
        {"rename a folder",
         [](const std::string& d) { return tavix::RenameNoWait((d + "\\folder").c_str(), (d + "\\aside").c_str()); },
         true, 0, "folder", "aside"},
        {"rename onto a taken name",
         [](const std::string& d) { return tavix::RenameNoWait((d + "\\file").c_str(), (d + "\\folder").c_str()); },
         false, ERROR_ALREADY_EXISTS, nullptr, nullptr},
        {"delete a held file",
         [](const std::string& d) {
             // The hold lives only inside the lambda. It is held during the call and closed on
             // return, which is why "file" is still expected to be there afterwards.
             tavix::UniqueHandle hold(
                 CreateFileA((d + "\\file").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             return tavix::DeleteFileNoWait((d + "\\file").c_str());
         },
         false, ERROR_SHARING_VIOLATION, nullptr, "file"},
        {"rename a held file",
         [](const std::string& d) {
             tavix::UniqueHandle hold(
                 CreateFileA((d + "\\file").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             return tavix::RenameNoWait((d + "\\file").c_str(), (d + "\\moved").c_str());
         },
         false, ERROR_SHARING_VIOLATION, nullptr, "file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = CaseFolder("change-" + std::to_string(n++));
        // Cleared first so that a failure which leaves the last error untouched does not match the
        // expected code by chance.
        SetLastError(0);
        const bool done = c.change(dir);
        const DWORD error = GetLastError();
        EXPECT_EQ(done, c.done);
        if (!c.done)
            EXPECT_EQ(error, c.error);
        if (c.gone)
            EXPECT_FALSE(PathExists(dir + "\\" + c.gone));
        if (c.there)
            EXPECT_TRUE(PathExists(dir + "\\" + c.there));
    }
}

}  // namespace
