// tavixcfgw: the settings window of the agent whose folder it runs from, for
// a technician who sets up or repairs one PC. It stands on what tavixcfg
// stands on (the rows, the readers, the one write path, the messages,
// doctor and venue files), so the two never tell different stories.
//
//   tavixcfgw [--folder DIR] [--lang en|zh]
//
// The library's host directory is the folder of the running program, so
// --folder runs a copy of this program from DIR (removed when it ends).
#include "messages.h"
#include "text.h"
#include "unique_resource.h"
#include "window.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace tavixcfgw {
namespace {

using namespace tavixcfg;

std::wstring W(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string U(const std::wstring& wide) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

void Tell(const std::string& utf8) { MessageBoxW(nullptr, W(utf8).c_str(), L"tavixcfgw", MB_OK | MB_ICONERROR); }

std::wstring ThisProgram() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size())
            return std::wstring(path.data(), n);
        path.resize(path.size() * 2);
    }
}

std::wstring FullPath(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), n, &full[0], nullptr));
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    return full;
}

std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// Runs a copy of this program from folder, so the library there takes that
// folder as its host directory, and removes the copy when it ends.
int RunFrom(const std::wstring& folder, const std::vector<std::wstring>& rest) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Tell(Text(MSGW_FOLDER_REFUSED, {U(folder), Text(MSGW_FOLDER_NOT_FOLDER)}));
        return 2;
    }
    const std::wstring copy = folder + L"\\tavixcfgw-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    if (!CopyFileW(ThisProgram().c_str(), copy.c_str(), FALSE)) {
        Tell(Text(MSGW_FOLDER_REFUSED, {U(folder), "error " + std::to_string(GetLastError())}));
        return 1;
    }
    std::wstring line = Quoted(copy);
    for (const std::wstring& arg : rest)
        line += L" " + Quoted(arg);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    DWORD status = 1;
    if (CreateProcessW(copy.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        const tavix::UniqueHandle process(pi.hProcess), thread(pi.hThread);
        WaitForSingleObject(process.get(), INFINITE);
        GetExitCodeProcess(process.get(), &status);
        // The loader's refusals: a library missing, or one without our exports.
        if (status == 0xC0000135 || status == 0xC0000139 || status == 0xC0000142)
            Tell(Text(MSGW_FOLDER_REFUSED, {U(folder), Text(MSGW_FOLDER_NO_LIBRARY)}));
    }
    for (int attempt = 0; attempt < 50 && !DeleteFileW(copy.c_str()); ++attempt)
        Sleep(100);  // the system may hold the image a moment after the process ends
    return static_cast<int>(status);
}

}  // namespace
}  // namespace tavixcfgw

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace tavixcfg;
    try {
        int count = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
        const tavix::UniqueLocalMemory release(wide);
        std::vector<std::wstring> args;
        for (int i = 1; wide && i < count; ++i)
            args.push_back(wide[i]);

        std::string langWord;
        bool haveLang = false;
        std::wstring folder;
        std::vector<std::wstring> rest;  // what a copy run from --folder gets
        bool bad = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::wstring& a = args[i];
            if ((a == L"--lang" || a == L"--folder") && i + 1 < args.size()) {
                if (a == L"--lang") {
                    WideToAnsiExact(args[i + 1], &langWord);
                    haveLang = true;
                    rest.push_back(a);
                    rest.push_back(args[i + 1]);
                } else {
                    folder = args[i + 1];
                }
                ++i;
            } else {
                bad = true;
            }
        }
        std::string unknown;
        ChooseLanguage(haveLang ? &langWord : nullptr, &unknown);
        if (bad || !unknown.empty()) {
            tavixcfgw::Tell(unknown.empty() ? Text(MSGW_USAGE)
                                            : Text(MSG_UNKNOWN_LANGUAGE, {unknown}) + "\n" + Text(MSGW_USAGE));
            return 2;
        }
        if (!folder.empty()) {
            const std::wstring here = tavixcfgw::ThisProgram();
            const std::wstring target = tavixcfgw::FullPath(folder);
            const std::wstring own = here.substr(0, here.find_last_of(L'\\'));
            if (CompareStringOrdinal(target.c_str(), -1, own.c_str(), -1, TRUE) != CSTR_EQUAL)
                return tavixcfgw::RunFrom(target, rest);
        }
        return tavixcfgw::RunWindow(instance, show);
    } catch (const std::exception& e) {
        tavixcfgw::Tell(std::string("internal error: ") + e.what());
        return 1;
    }
}
