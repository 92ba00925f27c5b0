#include "folder.h"

#include "cli.h"
#include "messages/messages.h"
#include "poll_lock.h"
#include "text.h"
#include "unique_resource.h"

#include <windows.h>

namespace tavixcfg {
namespace {

std::string SystemError(DWORD error) { return Text(MSG_REASON_SYSTEM, {std::to_string(error)}); }

std::wstring ThisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size())
            return path.substr(0, n);
        path.resize(path.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// A handle of ours the child may inherit.
tavix::UniqueHandle Inheritable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (h && h != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return tavix::UniqueHandle(copy);
}

BOOL WINAPI IgnoreBreak(DWORD signal) { return signal == CTRL_C_EVENT || signal == CTRL_BREAK_EVENT; }

// While it lives, a console's Ctrl+C and Ctrl+Break leave this process
// running (a handler of its own, not the inheritable "ignore" flag, so the
// child still stops on them).
class KeepThroughBreaks {
public:
    KeepThroughBreaks() { SetConsoleCtrlHandler(IgnoreBreak, TRUE); }
    ~KeepThroughBreaks() { SetConsoleCtrlHandler(IgnoreBreak, FALSE); }
    KeepThroughBreaks(const KeepThroughBreaks&) = delete;
    KeepThroughBreaks& operator=(const KeepThroughBreaks&) = delete;
};

// A just-ended process may hold its file a moment longer.
bool RemoveCopy(const std::wstring& path) {
    return tavix::PollLock(GetTickCount(), 5000, 100, [&] {
               return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ? tavix::LockTry::kHeld
                                                                                          : tavix::LockTry::kBusy;
           }) == WAIT_OBJECT_0;
}

}  // namespace

int RunInFolder(const std::wstring& folder, const std::vector<std::wstring>& args, const FolderRun& run) {
    const auto refuse = [&](int status, const std::string& why) {
        run.tell(why);
        return status;
    };
    const std::string shownFolder = WideToUtf8(folder);
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n == 0 || n >= full.size())
        return refuse(kBadInput, Text(MSG_FOLDER_UNREACHABLE, {shownFolder, SystemError(GetLastError())}));
    full.resize(n);
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return refuse(kBadInput, Text(MSG_FOLDER_UNREACHABLE, {shownFolder, SystemError(GetLastError())}));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(kBadInput, Text(MSG_FOLDER_UNREACHABLE, {shownFolder, SystemError(ERROR_DIRECTORY)}));
    if (!IsFile(full + L"\\TavixConfigSet.dll"))
        return refuse(kBadInput, Text(MSG_FOLDER_NOT_AGENT, {shownFolder}));

    const std::wstring self = ThisProgram();
    std::wstring program = self;
    bool copied = false;
    if (!SameFolder(FolderOf(self), full)) {
        // Named after this program, so a copy left behind says whose it is.
        const std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
        const std::wstring stem = name.substr(0, name.find_last_of(L'.'));
        const std::string id = std::to_string(GetCurrentProcessId());
        program = full + L"\\" + stem + L"-run-" + std::wstring(id.begin(), id.end()) + L".exe";
        if (!CopyFileW(self.c_str(), program.c_str(), TRUE))
            return refuse(kFailed, Text(MSG_FOLDER_COPY_FAILED, {shownFolder, SystemError(GetLastError())}));
        copied = true;
    }

    std::wstring line = Quoted(program);
    for (const std::wstring& a : args)
        line += L" " + Quoted(a);
    line += CurrentLanguage() == Language::Chinese ? L" --lang zh" : L" --lang en";

    tavix::UniqueHandle in, out, err;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (run.shareStdHandles) {
        in = Inheritable(STD_INPUT_HANDLE);
        out = Inheritable(STD_OUTPUT_HANDLE);
        err = Inheritable(STD_ERROR_HANDLE);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
    }
    // Ctrl+C and Ctrl+Break reach the child, which shares the console; this
    // process lives on until the child ends, so the copy is still removed.
    const KeepThroughBreaks keep;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, run.shareStdHandles, 0, nullptr,
                                        nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    DWORD status = kFailed;
    if (started) {
        const tavix::UniqueHandle child(process.hProcess), thread(process.hThread);
        WaitForSingleObject(child.get(), INFINITE);
        GetExitCodeProcess(child.get(), &status);
    }
    if (copied && !RemoveCopy(program))
        run.tell(Text(MSG_FOLDER_COPY_LEFT, {WideToUtf8(program)}));
    if (!started)
        return refuse(kFailed, Text(MSG_FOLDER_RUN_FAILED, {shownFolder, SystemError(startError)}));
    return static_cast<int>(status);
}

}  // namespace tavixcfg
