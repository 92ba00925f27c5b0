// Loading and unloading, the export directory and the resources.
#include <gtest/gtest.h>

#include "test_support.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

using namespace tcs_test;

namespace {

// MSVC-decorated names of __stdcall functions in namespace tavixconfig. The two string setters
// take a const char* and an unsigned int, and the port setter takes an int.
constexpr char kSetSetupPath[] = "?SetSetupPath@tavixconfig@@YGHPBDI@Z";
constexpr char kSetLogServerAddr[] = "?SetLogServerAddr@tavixconfig@@YGHPBDI@Z";
constexpr char kSetLogServerPort[] = "?SetLogServerPort@tavixconfig@@YGHH@Z";

class Library {
public:
    // GetLastError is read in the initialiser list right after LoadLibraryA, before anything else
    // can overwrite it; module_ is declared first, so it is initialised first.
    explicit Library(const std::string& path = JoinPath(ThisProgramDirectory(), "TavixConfigSet.dll"))
        : module_(LoadLibraryA(path.c_str())), error_(GetLastError()) {}
    HMODULE get() const { return module_.get(); }
    DWORD error() const { return error_; }
    template <typename F>
    F proc(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    }

private:
    tavix::UniqueModule module_;
    DWORD error_;
};

TEST(Frame, LoadsAndUnloadsBesideTheEnvironmentLibrary) {
    Library library;
    ASSERT_NE(library.get(), nullptr) << "error " << library.error();
}

TEST(Frame, WithoutTheEnvironmentLibraryTheLoadFails) {
    const std::string lonely = "C:\\tcs\\frame\\no-environment";
    RemoveTree(lonely);
    // Only the library and the probe are copied, so the environment library is absent from that
    // folder.
    CopyBesideMe({"TavixConfigSet.dll", "tcs_probe.exe"}, lonely);
    // A process of its own, started there: this one has environment.dll on
    // its search path.
    ProcessOptions options;
    options.workingDirectory = lonely;
    const ProcessResult run = RunProcess(JoinPath(lonely, "tcs_probe.exe"), {"GetQQFunc"}, options);
    // Exit code 1 with error 126, the loader's module-not-found code, shows that loading the
    // library itself failed rather than the probe's call.
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_NE(run.output.find("cannot load TavixConfigSet.dll (126)"), std::string::npos) << run.output;
    RemoveTree(lonely);
}

// Ordinal 1, the undecorated alias SetSetupPath_API, the decorated name and ordinal 59 all resolve
// to the same address.
TEST(Frame, OrdinalOneAndBothNamesOfSetSetupPathAreOneEntry) {
    Library library;
    ASSERT_NE(library.get(), nullptr);
    const FARPROC byOrdinal = GetProcAddress(library.get(), MAKEINTRESOURCEA(1));
    EXPECT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal, GetProcAddress(library.get(), "SetSetupPath_API"));
    EXPECT_EQ(byOrdinal, GetProcAddress(library.get(), kSetSetupPath));
    EXPECT_EQ(GetProcAddress(library.get(), MAKEINTRESOURCEA(59)), byOrdinal);
}

// The log server aliases sit at ordinals 2 and 3 but are functions separate from their decorated
// counterparts, so their addresses differ.
TEST(Frame, TheOtherAliasesAreEntriesOfTheirOwn) {
    Library library;
    ASSERT_NE(library.get(), nullptr);
    const FARPROC addr = GetProcAddress(library.get(), "SetLogServerAddr_API");
    const FARPROC port = GetProcAddress(library.get(), "SetLogServerPort_API");
    ASSERT_NE(addr, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(addr, GetProcAddress(library.get(), MAKEINTRESOURCEA(2)));
    EXPECT_EQ(port, GetProcAddress(library.get(), MAKEINTRESOURCEA(3)));
    EXPECT_NE(addr, GetProcAddress(library.get(), kSetLogServerAddr));
    EXPECT_NE(port, GetProcAddress(library.get(), kSetLogServerPort));
}

// Lookups are exact: case, the decoration's parameter codes and undecorated forms must all match.
// The exported names keep their own spellings, such as setSyncTime and GetLastFaiLedTime.
// SetProberDownLoadHost is exported with a non-const char* parameter (PAD), not a const one (PBD).
TEST(Frame, NamesAreSpelledAsTheyAreAndNoOtherWay) {
    Library library;
    ASSERT_NE(library.get(), nullptr);
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"?setSyncTime@tavixconfig@@YGXJ@Z", true},
        {"?SetSyncTime@tavixconfig@@YGXJ@Z", false},
        {"SetSyncTime", false},
        {"setSyncTime", false},
        {"?SetProberDownLoadHost@tavixconfig@@YGHPADI@Z", true},
        {"?SetProberDownLoadHost@tavixconfig@@YGHPBDI@Z", false},
        {"?GetLastFaiLedTime@tavixconfig@@YGJXZ", true},
        {"?GetLastFailedTime@tavixconfig@@YGJXZ", false},
        {"?GetTerminalOnline@tavixconfig@@YGHXZ", true},
        {"?GetTerminalOnLine@tavixconfig@@YGHXZ", false},
        {"SetSetupPath", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetProcAddress(library.get(), c.name) != nullptr, c.found) << c.name;
}

// LOAD_LIBRARY_AS_DATAFILE maps only the image's resources, without running DllMain or resolving
// imports.
TEST(Frame, MessageOneHundredOneTellsThatSocketsCannotStart) {
    const tavix::UniqueModule data(LoadLibraryExA(JoinPath(ThisProgramDirectory(), "TavixConfigSet.dll").c_str(),
                                                  nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(data);
    char text[512] = {};
    EXPECT_GT(LoadStringA(data.get(), 101, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("Windows Sockets"), std::string::npos) << text;
}

TEST(Frame, VersionRecord) {
    const std::string path = JoinPath(ThisProgramDirectory(), "TavixConfigSet.dll");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, (6u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (59u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, (0u << 16) | 1u);

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes, so at least 4 holds one language and code-page pair. That pair names
    // the 080404B0 block queried next.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 0x04B0);

    char* fileVersion = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\080404B0\\FileVersion",
                               reinterpret_cast<void**>(&fileVersion), &length));
    EXPECT_STREQ(fileVersion, "6.0.59.1");
}

// Four threads call the flag and port exports at once with no set-up call first. Each thread
// counts flag reads outside 0 and 1, and, on every twentieth iteration, port reads other than
// 10088.
TEST(Frame, ThreadsCallAtOnceWithNoSetUp) {
    Library library;
    ASSERT_NE(library.get(), nullptr);
    using Get = int(WINAPI*)();
    using Set = int(WINAPI*)(int);
    const auto setQQ = library.proc<Set>("?SetQQFunc@tavixconfig@@YGHH@Z");
    const auto getQQ = library.proc<Get>("?GetQQFunc@tavixconfig@@YGHXZ");
    const auto getPort = library.proc<Get>("?GetLogServerPort@tavixconfig@@YGHXZ");
    ASSERT_TRUE(setQQ && getQQ && getPort);
    std::vector<std::thread> threads;
    // One counter per thread, so threads never write the same element and need no lock.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                setQQ(i & 1);
                const int flag = getQQ();
                if (flag != 0 && flag != 1)
                    ++bad[t];
                if (i % 20 == 0 && getPort() != 10088)
                    ++bad[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
