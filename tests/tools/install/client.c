/* A C program that uses the package: the header compiled as C gives the
 * three plain-name aliases, and environment.h the store itself. Built with
 * MinGW's gcc by the README's recipe and by clang for the MSVC ABI without a
 * C runtime (TCS_NO_CRT, entry `start`). Each alias keeps its own spelling
 * of success: the store setter returns 0, the NetbarCfg.ini setters
 * non-zero. The test reads NetbarCfg.ini after. */
#include "TavixConfigSet.h"
#include "environment.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void Put(const char* text) {
    unsigned long length = 0, written;
    while (text[length])
        ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static int Check(const char* what, int ok) {
    Put(what);
    Put(ok ? " ok\n" : " FAILED\n");
    return ok ? 0 : 1;
}

static int Run(void) {
    static const char setup[] = "C:\\Agent";
    static const char log[] = "c.example";
    int failures = 0;
    failures += Check("SetSetupPath_API returns 0", SetSetupPath_API(setup, sizeof setup) == 0);
    failures += Check("SetLogServerAddr_API returns non-zero", SetLogServerAddr_API(log, sizeof log) != 0);
    failures += Check("SetLogServerPort_API returns non-zero", SetLogServerPort_API(2010) != 0);
    {
        /* The value SetSetupPath_API stored, read through the store's own
         * interface: exactly the bytes passed, zero included. */
        char value[32];
        unsigned int length = sizeof value;
        unsigned int i;
        int same;
        failures += Check("EnvOpen", EnvOpen() == ENV_OK);
        failures += Check("EnvRead", EnvRead("Audit.System.Install.Path", value, &length) == ENV_OK);
        same = length == sizeof setup;
        for (i = 0; same && i < length; ++i)
            same = value[i] == setup[i];
        failures += Check("the stored install path", same);
        failures += Check("EnvClose", EnvClose() == ENV_OK);
    }
    Put(failures == 0 ? "client: all as expected\n" : "client: FAILED\n");
    return failures;
}

#ifdef TCS_NO_CRT
void start(void) { ExitProcess((unsigned int)Run()); }
#else
int main(void) { return Run(); }
#endif
