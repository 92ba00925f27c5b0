#include "file_holders.h"

#include "messages/messages.h"
#include "text.h"
#include "unique_resource.h"

#include <windows.h>
#include <restartmanager.h>

namespace tavixcfg {
namespace {

// From Windows Vista on; loaded when asked, so that the program starts
// wherever it is missing.
using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);

template <typename Function>
Function Find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string WideToUtf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
    text.resize(static_cast<size_t>(n - 1));
    return text;
}

}  // namespace

bool IsHeldByAnother(unsigned long lastError) {
    return lastError == ERROR_SHARING_VIOLATION || lastError == ERROR_LOCK_VIOLATION;
}

std::vector<std::string> ProgramsHolding(const std::string& path) {
    std::vector<std::string> programs;
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (wideLength <= 1)
        return programs;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], wideLength);

    const tavix::UniqueModule rm(LoadLibraryW(L"rstrtmgr.dll"));
    if (!rm)
        return programs;
    const auto start = Find<StartSession>(rm.get(), "RmStartSession");
    const auto add = Find<RegisterResources>(rm.get(), "RmRegisterResources");
    const auto list = Find<GetList>(rm.get(), "RmGetList");
    if (!start || !add || !list)
        return programs;
    DWORD raw = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&raw, 0, key) != ERROR_SUCCESS)
        return programs;
    const tavix::UniqueRestartSession session(raw);
    LPCWSTR files[] = {wide.c_str()};
    if (add(session.get(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS)
        return programs;
    // The list can grow between the two questions: asked again then.
    std::vector<RM_PROCESS_INFO> found;
    for (int round = 0; round < 3; ++round) {
        UINT needed = 0, given = static_cast<UINT>(found.size());
        DWORD reasons = 0;
        const DWORD result = list(session.get(), &needed, &given, found.empty() ? nullptr : found.data(), &reasons);
        if (result == ERROR_MORE_DATA) {
            found.resize(needed);
            continue;
        }
        if (result != ERROR_SUCCESS)
            return programs;
        found.resize(given < found.size() ? given : found.size());
        break;
    }
    for (const RM_PROCESS_INFO& p : found) {
        std::string name = WideToUtf8(p.strAppName);
        if (name.empty())
            name = "?";
        programs.push_back(Text(MSG_HOLDER_NAMED, {name, std::to_string(p.Process.dwProcessId)}));
    }
    return programs;
}

std::string HeldFileReason(const std::string& path) {
    const std::vector<std::string> programs = ProgramsHolding(path);
    if (programs.empty())
        return Text(MSG_HELD_BY_ANOTHER);
    std::string names;
    for (const std::string& p : programs)
        names += (names.empty() ? "" : ", ") + p;
    return Text(MSG_HELD_BY_NAMED, {names});
}

}  // namespace tavixcfg
