// tavixcfgw: the settings window of the agent whose folder it runs from, for
// a technician who sets up or repairs one PC. It stands on what tavixcfg
// stands on (the rows, the readers, the one write path, the messages,
// doctor and venue files), so the two never tell different stories.
//
//   tavixcfgw [--folder DIR] [--lang en|zh]
//
// The library's host directory is the folder of the running program, so
// --folder runs a copy of this program from DIR, as tavixcfg does.
#include "libraries.h"
#include "folder.h"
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

void Tell(const std::string& utf8) {
    MessageBoxW(nullptr, Utf8ToWide(utf8).c_str(), L"tavixcfgw", MB_OK | MB_ICONERROR);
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
        bool bad = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::wstring& a = args[i];
            if ((a == L"--lang" || a == L"--folder") && i + 1 < args.size()) {
                if (a == L"--lang") {
                    WideToAnsiExact(args[i + 1], &langWord);
                    haveLang = true;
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
            tavixcfgw::Tell(unknown.empty()
                                ? Text(MSGW_USAGE)
                                : Text(MSG_UNKNOWN_LANGUAGE, {AnsiToUtf8(unknown)}) + "\n" + Text(MSGW_USAGE));
            return 2;
        }
        if (!folder.empty())
            return RunInFolder(folder, {}, {false, tavixcfgw::Tell});
        // The form reads through the library from its first paint: without a
        // library that loads whole there is nothing to show but why.
        if (!ConfigLibrary().usable()) {
            tavixcfgw::Tell(LibraryProblem(ConfigLibrary()));
            return 1;
        }
        // tavixcfg's commands run inside the window, their output caught.
        SendUtf8ToPipes();
        return tavixcfgw::RunWindow(instance, show);
    } catch (const std::exception& e) {
        tavixcfgw::Tell(std::string("internal error: ") + e.what());
        return 1;
    }
}
