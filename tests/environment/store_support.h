// The store tests' conveniences on top of the shared test support: the
// store folders of these tests and env_store_child.exe started against them.
#pragma once

#include "test_support.h"

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace envtest {

using tcs_test::EnvironmentVariable;
using tcs_test::FilesIn;
using tcs_test::FindBytes;
using tcs_test::PatchBytes;
using tcs_test::PathExists;
using tcs_test::ReadBytes;
using tcs_test::RemoveTree;
using tcs_test::ScopedEnv;
using tcs_test::ThisProgramDirectory;
using tcs_test::TruncateFile;

// The folder of this test program's own store (set by the test runner).
inline std::string OwnStoreDir() {
    char full[MAX_PATH];
    GetFullPathNameA(EnvironmentVariable("TAVIX_ENVIRONMENT_DIR").c_str(), sizeof full, full, nullptr);
    return full;
}

// env_store_child.exe from this program's folder, with its arguments given as
// one line ("put Key value"); killed when the scope ends with it still running.
class Child {
public:
    explicit Child(const std::string& args)
        : process_(tcs_test::JoinPath(ThisProgramDirectory(), "env_store_child.exe"), Words(args)) {}

    bool started() const { return process_.started(); }
    // The exit code, or -1 when the child did not start or end in time.
    int Wait(DWORD ms = 120000) { return static_cast<int>(process_.Wait(ms)); }
    void Kill() { process_.Kill(); }

private:
    static std::vector<std::string> Words(const std::string& line) {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
        return words;
    }

    tcs_test::ChildProcess process_;
};

inline int RunChild(const std::string& args) { return Child(args).Wait(); }

// Runs a child against the store in dir.
inline int RunChildIn(const std::string& dir, const std::string& args) {
    ScopedEnv env("TAVIX_ENVIRONMENT_DIR", dir.c_str());
    return RunChild(args);
}

inline std::vector<std::string> CorruptCopies(const std::string& dir) { return FilesIn(dir, "store.corrupt-*"); }

// A store folder of its own for one test, beside this program, gone at the
// start so that every run begins from nothing. The folder of all of them is
// there, so a test may make its own with CreateDirectory.
inline std::string FreshDir(const std::string& name) {
    const std::string stores = ThisProgramDirectory() + "\\stores";
    CreateDirectoryA(stores.c_str(), nullptr);
    const std::string dir = stores + "\\" + name;
    RemoveTree(dir);
    return dir;
}

}  // namespace envtest
