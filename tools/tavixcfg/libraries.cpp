#include "libraries.h"

#include "messages/messages.h"
#include "text.h"
#include "unique_resource.h"

#include <delayimp.h>

#include <memory>

namespace tavixcfg {
namespace {

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program(path, n < sizeof path ? n : 0);
    const size_t cut = program.rfind('\\');
    return cut == std::string::npos ? program : program.substr(0, cut);
}

// While the imports of TavixConfigSet.dll are bound ahead of use, an entry
// point it lacks is noted and bound to this stand-in, which nothing calls:
// a library with a missing entry point serves no command.
std::string* g_missing = nullptr;
void NeverCalled() {}

FARPROC WINAPI LateLoadFailure(unsigned notice, PDelayLoadInfo info) {
    if (g_missing && notice == dliFailGetProc) {
        if (g_missing->empty())
            *g_missing = info->dlp.fImportByName ? info->dlp.szProcName : "#" + std::to_string(info->dlp.dwOrdinal);
        return reinterpret_cast<FARPROC>(&NeverCalled);
    }
    // Not reached: commands run only once the library was found whole.
    SayErr("tavixcfg: " + LibraryProblem(ConfigLibrary()) + "\n");
    ExitProcess(1);
}

LibraryLoad Load(const char* name) {
    LibraryLoad lib;
    lib.name = name;
    lib.folder = ProgramFolder();
    const std::string path = lib.folder + "\\" + name;
    lib.present = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    // No error box from the loader: the message is ours.
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    lib.module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    lib.error = lib.module ? 0 : GetLastError();
    SetErrorMode(mode);
    return lib;
}

}  // namespace

// Read by the delay-load helper of the MinGW runtime.
extern "C" PfnDliHook __pfnDliFailureHook2;

const LibraryLoad& ConfigLibrary() {
    static const LibraryLoad lib = [] {
        LibraryLoad l = Load("TavixConfigSet.dll");
        if (l.module) {
            // Every import bound now, so a broken library shows here and
            // not halfway through a command.
            __pfnDliFailureHook2 = &LateLoadFailure;
            g_missing = &l.missingEntry;
            __HrLoadAllImportsForDll("TavixConfigSet.dll");
            g_missing = nullptr;
        }
        return l;
    }();
    return lib;
}

const LibraryLoad& EnvironmentLibrary() {
    static const LibraryLoad lib = Load("environment.dll");
    return lib;
}

std::string LibraryProblem(const LibraryLoad& lib) {
    const std::string name = AnsiToUtf8(lib.name), folder = AnsiToUtf8(lib.folder);
    if (lib.usable())
        return {};
    if (lib.module)
        return Text(MSG_LIBRARY_LACKS_ENTRY, {name, folder, AnsiToUtf8(lib.missingEntry)});
    if (!lib.present)
        return Text(MSG_LIBRARY_MISSING, {name, folder});
    // TavixConfigSet.dll needs environment.dll: the loader's "not found"
    // then means the other one.
    if (&lib == &ConfigLibrary() && !EnvironmentLibrary().present)
        return Text(MSG_LIBRARY_NEEDS_ENVIRONMENT, {name, folder});
    return Text(MSG_LIBRARY_NOT_LOADED, {name, folder, std::to_string(lib.error)});
}

bool ConfigLibraryServes() {
    const LibraryLoad& lib = ConfigLibrary();
    if (lib.usable())
        return true;
    SayErr("tavixcfg: " + LibraryProblem(lib) + "\n" + Text(MSG_LIBRARY_DOCTOR_HINT) + "\n");
    return false;
}

}  // namespace tavixcfg
