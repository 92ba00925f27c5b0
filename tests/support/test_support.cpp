/*
 * Shared helpers for the test programs: path and file utilities, byte patching, scoped environment
 * variables, and child processes with captured output. RunProcess builds a quoted Unicode command
 * line and, when asked, a replacement environment block. It creates the output pipes under one
 * mutex, drains them on threads of their own, and can act as debugger to collect debug strings. It
 * then waits up to the timeout and terminates a child that runs over. RunProbe runs tcs_probe.exe
 * through RunProcess and pairs each "= " line with its command, while ChildProcess owns a child
 * started without pipes.
 */
#include "test_support.h"

#include "unique_resource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace tcs_test {
namespace {

// Converts with the ANSI code page in two passes, first sizing and then filling; an empty input
// returns at once, because a zero-length conversion would report failure.
std::wstring Widen(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::vector<std::wstring> WidenAll(const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    for (const std::string& a : args)
        wide.push_back(Widen(a));
    return wide;
}

// Quoted the way the C runtime splits a command line.
std::wstring QuoteArgument(const std::wstring& arg) {
    // Arguments with no whitespace or quote pass through as they are; an empty argument is quoted
    // so that it survives as an argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    // Backslashes are only counted until the next character is known. Before a quote they are
    // doubled plus one to escape the quote; before any other character they stay as they are. At
    // the end they are doubled, because the closing quote follows. So a trailing single backslash
    // is written as two, and a backslash followed by a quote becomes three backslashes and the
    // quote.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The program path is quoted as the first argument, since the C runtime reads it as argv[0].
std::wstring CommandLine(const std::wstring& exe, const std::vector<std::wstring>& args) {
    std::wstring line = QuoteArgument(exe);
    for (const std::wstring& a : args)
        line += L" " + QuoteArgument(a);
    return line;
}

// True when entry has the form name=...; the name part compares ordinally, ignoring case, and the
// required '=' right after it keeps PATH from matching PATHEXT.
bool SameName(const std::wstring& entry, const std::wstring& name) {
    return entry.size() > name.size() && entry[name.size()] == L'=' &&
           CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with the given variables replaced, sorted as
// the system keeps an environment block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& variables) {
    std::vector<std::pair<std::wstring, std::wstring>> vars;
    for (const auto& v : variables)
        vars.emplace_back(Widen(v.first), Widen(v.second));
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    // The system block is a run of NUL-terminated entries ending at an empty one. Entries naming a
    // replaced variable are dropped, and the new values are appended after the block is freed.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        const bool replaced =
            std::any_of(vars.begin(), vars.end(), [&](const auto& v) { return SameName(entry, v.first); });
        if (!replaced)
            entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
    for (const auto& v : vars)
        entries.push_back(v.first + L"=" + v.second);
    // Sorted by ordinal comparison ignoring case; the block then ends with one more NUL after the
    // last entry's own.
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    std::wstring out;
    for (const auto& e : entries)
        out += e + L'\0';
    return out + L'\0';
}

// nDebugStringLength counts the terminator; the copy is cut to the bytes actually read, and
// trailing NULs are removed.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    std::string text(info.nDebugStringLength, '\0');
    SIZE_T got = 0;
    ReadProcessMemory(process, info.lpDebugStringData, &text[0], text.size(), &got);
    text.resize(got);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// Held in RunProcess from pipe creation until the parent's write ends are closed.
std::mutex g_creatingProcess;

struct Drain {
    HANDLE pipe;
    std::string* out;
};

// Appends until ReadFile fails or reads nothing, which happens once every write end of the pipe is
// closed, normally when the child exits.
DWORD WINAPI DrainPipe(LPVOID param) {
    auto* d = static_cast<Drain*>(param);
    char chunk[4096];
    DWORD n;
    while (ReadFile(d->pipe, chunk, sizeof chunk, &n, nullptr) && n > 0)
        d->out->append(chunk, n);
    return 0;
}

}  // namespace

std::string ThisProgramDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        return dir + name;
    return dir + "\\" + name;
}

bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls every 10 ms. The loop counts sleeps rather than elapsed time, so ms = 25 checks three
// times.
bool WaitForFile(const std::string& path, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 10) {
        if (FileExists(path))
            return true;
        Sleep(10);
    }
    return false;
}

// Creates each prefix that ends before a backslash, skipping positions up to 2 so a drive prefix
// such as C: is not created: for C:\a\b it creates C:\a, then C:\a\b. Failures, including folders
// that already exist, are ignored.
void MakeDirectories(const std::string& path) {
    for (size_t i = path.find('\\'); i != std::string::npos; i = path.find('\\', i + 1))
        if (i > 2)
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
}

// Works on a folder or a single file. A file yields no listing, so only the final DeleteFileA
// applies. For a folder, its contents go first, with files set to normal attributes so that
// read-only ones can be deleted.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA data;
    tavix::UniqueFindHandle find(FindFirstFileA(JoinPath(path, "*").c_str(), &data));
    if (find) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string child = JoinPath(path, name);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else {
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(find.get(), &data));
    }
    RemoveDirectoryA(path.c_str());
    DeleteFileA(path.c_str());
}

namespace {

// With filesOnly false, the . and .. entries are included; a missing folder or no match gives an
// empty list.
std::vector<std::string> NamesIn(const std::string& dir, const char* pattern, bool filesOnly) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    tavix::UniqueFindHandle find(FindFirstFileA(JoinPath(dir, pattern).c_str(), &data));
    if (!find)
        return names;
    do {
        if (!filesOnly || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(data.cFileName);
    } while (FindNextFileA(find.get(), &data));
    return names;
}

}  // namespace

std::vector<std::string> EntriesIn(const std::string& dir, const char* pattern) { return NamesIn(dir, pattern, false); }

std::vector<std::string> FilesIn(const std::string& dir, const char* pattern) { return NamesIn(dir, pattern, true); }

// A missing file reads as empty; binary mode keeps carriage returns, which Lines drops.
std::string ReadFileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

void WriteFileText(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void CopyBesideMe(const std::vector<std::string>& names, const std::string& dir) {
    MakeDirectories(dir);
    const std::string me = ThisProgramDirectory();
    for (const std::string& name : names)
        CopyFileA(JoinPath(me, name).c_str(), JoinPath(dir, name).c_str(), FALSE);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Sharing read, write and delete lets a file still be read while another process holds it open.
// The size is taken once and read in a single ReadFile; a file that cannot be opened or read gives
// no bytes.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    tavix::UniqueHandle f(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    std::vector<uint8_t> bytes;
    if (!f)
        return bytes;
    bytes.resize(GetFileSize(f.get(), nullptr));
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(f.get(), bytes.data(), bytes.size(), &got, nullptr))
        got = 0;
    bytes.resize(got);
    return bytes;
}

namespace {

tavix::UniqueHandle OpenForWriting(const std::string& path) {
    return tavix::UniqueHandle(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
}

}  // namespace

// The OVERLAPPED offset places the write without moving the file pointer, using only the low 32
// bits. Success needs every byte written and the flush to succeed.
bool PatchBytes(const std::string& path, size_t offset, const void* data, size_t n) {
    const tavix::UniqueHandle f = OpenForWriting(path);
    if (!f)
        return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    DWORD put = 0;
    return WriteFile(f.get(), data, n, &put, &at) && put == n && FlushFileBuffers(f.get());
}

// Moves the end of the file to size, which shortens the file or, when size is past its end,
// lengthens it.
bool TruncateFile(const std::string& path, size_t size) {
    const tavix::UniqueHandle f = OpenForWriting(path);
    if (!f)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(f.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(f.get());
}

// Returns the first offset where the n bytes occur, or -1; n = 0 matches at offset 0.
long long FindBytes(const std::vector<uint8_t>& hay, const void* needle, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(needle);
    for (size_t i = 0; i + n <= hay.size(); ++i)
        if (std::memcmp(&hay[i], p, n) == 0)
            return static_cast<long long>(i);
    return -1;
}

// Empty when the variable is unset, empty, or MAX_PATH characters or longer.
std::string EnvironmentVariable(const char* name) {
    char value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n && n < sizeof value ? std::string(value, n) : std::string();
}

// Remembers the current value when it fits the buffer, then sets the new one; a null value removes
// the variable.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    char old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = n > 0 && n < sizeof old;
    if (had_)
        old_ = old;
    SetEnvironmentVariableA(name, value);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }

ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args, const ProcessOptions& options) {
    return RunProcess(exe, WidenAll(args), options);
}

ProcessResult RunProcess(const std::string& exe, const std::vector<std::wstring>& args, const ProcessOptions& options) {
    ProcessResult result;
    tavix::UniqueHandle readEnd, writeEnd, errorsReadEnd, errorsWriteEnd;
    PROCESS_INFORMATION pi = {};
    {
        // The write ends are inheritable only while this child is made, so a
        // child started at the same moment from another thread never holds
        // them (and never keeps these pipes open).
        std::lock_guard<std::mutex> creating(g_creatingProcess);
        // The pipes are made inheritable; the read ends are then made non-inheritable, so the
        // child holds only the write ends.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0))
            return result;
        SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
        if (options.separateErrors) {
            if (!CreatePipe(errorsReadEnd.put(), errorsWriteEnd.put(), &inherit, 0))
                return result;
            SetHandleInformation(errorsReadEnd.get(), HANDLE_FLAG_INHERIT, 0);
        }

        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = writeEnd.get();
        si.hStdError = options.separateErrors ? errorsWriteEnd.get() : writeEnd.get();
        const std::wstring image = Widen(exe);
        std::wstring line = CommandLine(image, args);
        DWORD flags = options.traceDebugOutput ? DEBUG_ONLY_THIS_PROCESS : 0;
        std::wstring environment;
        if (!options.environment.empty()) {
            environment = EnvironmentBlock(options.environment);
            flags |= CREATE_UNICODE_ENVIRONMENT;
        }
        const std::wstring directory = Widen(options.workingDirectory);
        // CreateProcessW may modify the command line, so it gets a writable buffer; inheritance is
        // on so the child receives the pipe ends named in si.
        const BOOL created = CreateProcessW(image.c_str(), &line[0], nullptr, nullptr, TRUE, flags,
                                            environment.empty() ? nullptr : &environment[0],
                                            directory.empty() ? nullptr : directory.c_str(), &si, &pi);
        // The parent's copies of the write ends are closed at once, so the drain threads see the
        // end of output when the child's copies close.
        writeEnd.reset();
        errorsWriteEnd.reset();
        if (!created)
            return result;
    }
    tavix::UniqueHandle process(pi.hProcess), thread(pi.hThread);

    // Output is drained on threads of their own so a chatty child never blocks.
    Drain drain{readEnd.get(), &result.output};
    tavix::UniqueHandle reader(CreateThread(nullptr, 0, DrainPipe, &drain, 0, nullptr));
    Drain errorsDrain{errorsReadEnd.get(), &result.errors};
    tavix::UniqueHandle errorsReader;
    if (options.separateErrors)
        errorsReader.reset(CreateThread(nullptr, 0, DrainPipe, &errorsDrain, 0, nullptr));

    if (options.traceDebugOutput) {
        DEBUG_EVENT event;
        // The deadline is in GetTickCount milliseconds; each wait for a debug event lasts at most
        // one second, so the deadline is checked regularly.
        const DWORD deadline = GetTickCount() + options.timeoutMs;
        bool running = true;
        while (running && GetTickCount() < deadline) {
            if (!WaitForDebugEvent(&event, 1000))
                continue;
            // Every event must be continued, or the child stays stopped. Breakpoints are continued
            // as handled; other exceptions are passed back unhandled so the child's own handlers
            // see them.
            DWORD status = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case OUTPUT_DEBUG_STRING_EVENT:
                result.debugStrings.push_back(ReadDebugString(process.get(), event.u.DebugString));
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case CREATE_PROCESS_DEBUG_EVENT:
                tavix::UniqueHandle(event.u.CreateProcessInfo.hFile).reset();  // the debugger's to close
                break;
            case LOAD_DLL_DEBUG_EVENT: tavix::UniqueHandle(event.u.LoadDll.hFile).reset(); break;
            case EXIT_PROCESS_DEBUG_EVENT: running = false; break;
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        }
    }
    const bool done = WaitForSingleObject(process.get(), options.timeoutMs) == WAIT_OBJECT_0;
    if (!done)
        TerminateProcess(process.get(), 0xDEAD);
    WaitForSingleObject(reader.get(), 30000);
    if (errorsReader)
        WaitForSingleObject(errorsReader.get(), 30000);
    result.finished = done;
    GetExitCodeProcess(process.get(), &result.exitCode);
    return result;
}

// Starts the child with this process's environment and no pipes or handle inheritance, and closes
// the thread handle at once. When creation fails, no process is held and Wait returns 0xFFFFFFFF.
ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const std::wstring image = Widen(exe);
    std::wstring line = CommandLine(image, WidenAll(args));
    if (CreateProcessW(image.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        process_.reset(pi.hProcess);
        tavix::UniqueHandle thread(pi.hThread);
    }
}

ChildProcess::~ChildProcess() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
        Kill();
}

// Returns 0xFFFFFFFF when there is no child or it does not end within the timeout; otherwise
// returns its exit code.
DWORD ChildProcess::Wait(DWORD timeoutMs) {
    if (!process_ || WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0)
        return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

void ChildProcess::Kill() {
    if (process_) {
        TerminateProcess(process_.get(), 0xDEAD);
        WaitForSingleObject(process_.get(), 30000);
    }
}

ProbeRun RunProbe(const std::string& folder, const std::vector<std::string>& commands, bool traceDebugOutput) {
    ProcessOptions options;
    options.traceDebugOutput = traceDebugOutput;
    const ProcessResult r = RunProcess(JoinPath(folder, "tcs_probe.exe"), commands, options);
    ProbeRun run;
    run.exitCode = r.exitCode;
    run.output = r.output;
    run.debugStrings = r.debugStrings;
    std::istringstream in(r.output);
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only lines starting with "= " are results. The nth such line is paired with the nth
        // command, so lines starting with ! consume no command.
        if (line.rfind("= ", 0) != 0)
            continue;
        ProbeLine p;
        p.command = index < commands.size() ? commands[index] : "";
        ++index;
        // Fields are split on tabs into result, text and buffer hex; a line with fewer fields,
        // such as a reload or sleep result, leaves the rest empty.
        std::istringstream fields(line.substr(2));
        std::string result;
        std::getline(fields, result, '\t');
        p.result = std::strtoll(result.c_str(), nullptr, 10);
        std::getline(fields, p.text, '\t');
        std::getline(fields, p.bufferHex, '\t');
        run.lines.push_back(p);
    }
    return run;
}

}  // namespace tcs_test
