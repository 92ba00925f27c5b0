// Helpers shared by the tests: files and folders of the Wine drive, their
// bytes, environment variables, child processes with their output and
// debugger output, and the probe program.
#pragma once

#include "unique_resource.h"

#include <windows.h>

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace tcs_test {

std::string ThisProgramDirectory();
std::string JoinPath(const std::string& dir, const std::string& name);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool PathExists(const std::string& path);  // a file or a folder
// Polls until a file is there (another process writes it); false after ms.
bool WaitForFile(const std::string& path, DWORD ms);
void MakeDirectories(const std::string& path);
void RemoveTree(const std::string& path);
// The names in dir that pattern matches: every entry ("." and ".." too), or
// the files alone.
std::vector<std::string> EntriesIn(const std::string& dir, const char* pattern = "*");
std::vector<std::string> FilesIn(const std::string& dir, const char* pattern = "*");
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
// Copies the named files of this test's own folder into dir.
void CopyBesideMe(const std::vector<std::string>& names, const std::string& dir);

// The lines of a program's output, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Bytes as lower-case hex, two digits each.
std::string Hex(const std::string& bytes);

// The bytes of a file as they are, read past any writer that shares it.
std::vector<uint8_t> ReadBytes(const std::string& path);
// Overwrites bytes at an offset of an existing file, as a fault would.
bool PatchBytes(const std::string& path, size_t offset, const void* data, size_t n);
bool TruncateFile(const std::string& path, size_t size);
// Offset of the first occurrence of needle in hay, or -1.
long long FindBytes(const std::vector<uint8_t>& hay, const void* needle, size_t n);

// The variable's value; empty when it is unset or longer than MAX_PATH.
std::string EnvironmentVariable(const char* name);

// Sets (or, with nullptr, removes) a variable of this process, and so of the
// children started in its scope; puts back what was there when it ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

struct ProcessResult {
    DWORD exitCode = 0xFFFFFFFF;
    bool finished = false;
    std::string output;                     // standard output, and error unless kept apart
    std::string errors;                     // standard error, when kept apart
    std::vector<std::string> debugStrings;  // OutputDebugString texts, when traced
};

struct ProcessOptions {
    std::string workingDirectory;
    bool traceDebugOutput = false;
    bool separateErrors = false;  // standard error to errors instead of output
    // Variables the child gets instead of this process's own; it inherits the rest.
    std::vector<std::pair<std::string, std::string>> environment;
    DWORD timeoutMs = 120000;
};

// The one way the tests run a program to its end: ANSI arguments as a user
// of this code page types them, or wide ones whatever the code page holds.
ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});
ProcessResult RunProcess(const std::string& exe, const std::vector<std::wstring>& args,
                         const ProcessOptions& options = {});

// A started child that runs until waited for (or killed).
class ChildProcess {
public:
    ChildProcess(const std::string& exe, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return static_cast<bool>(process_); }
    DWORD Wait(DWORD timeoutMs = 120000);  // exit code, or 0xFFFFFFFF on timeout
    void Kill();
    HANDLE handle() const { return process_.get(); }

private:
    tavix::UniqueHandle process_;
};

// One line of the probe's output per command: "<result>\t<text>\t<hex of the
// whole buffer>", or "<result>" for calls without a buffer.
struct ProbeLine {
    std::string command;
    long long result = 0;
    std::string text;
    std::string bufferHex;
};

struct ProbeRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
    std::vector<ProbeLine> lines;
    std::vector<std::string> debugStrings;
};

// Runs tcs_probe.exe found in folder with the given commands (see probe.cpp).
ProbeRun RunProbe(const std::string& folder, const std::vector<std::string>& commands, bool traceDebugOutput = false);

}  // namespace tcs_test
