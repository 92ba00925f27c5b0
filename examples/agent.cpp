// A small agent program: reads and writes a value of each store and checks
// each result by the convention of its family. It exits with 0 when all went
// as expected, 1 otherwise.
//
// To try it without touching this PC's settings, run it from a scratch
// folder (NetbarCfg.ini is kept beside the executable) with the environment
// store moved there too:
//   set TAVIX_ENVIRONMENT_DIR=C:\scratch\agent\store
//   C:\scratch\agent\agent.exe
#include <cstdio>
#include <cstring>

#include "TavixConfigSet.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
    std::printf("%-44s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok)
        ++failures;
}

}  // namespace

int main() {
    std::printf("TavixConfigSet %s\n", TAVIXCONFIGSET_VERSION_STRING);

    char folder[260];
    tavixconfig::GetSetupPath(folder, sizeof folder);
    std::printf("host directory: %s\n", folder);

    // The environment store, shared by every program of the PC: its setters
    // return 0 on success.
    Expect(tavixconfig::SetCenterPort(9000) == 0, "SetCenterPort(9000) returns 0");
    Expect(tavixconfig::GetCenterPort() == 9000, "GetCenterPort() gives 9000");
    static const char centre[] = "audit.example";
    // strlen + 1 stores the terminating zero with the text.
    Expect(tavixconfig::SetCenterAddr(centre, sizeof centre) == 0, "SetCenterAddr returns 0");
    char text[64] = {0};
    Expect(tavixconfig::GetCenterAddr(text, sizeof text) == 0 && std::strcmp(text, centre) == 0,
           "GetCenterAddr gives it back");

    // NetbarCfg.ini beside the executable: its setters return non-zero on
    // success.
    Expect(tavixconfig::SetLogServerPort(2010) != 0, "SetLogServerPort(2010) returns non-zero");
    Expect(tavixconfig::GetLogServerPort() == 2010, "GetLogServerPort() gives 2010");

    if (failures) {
        std::printf("agent: %d failed\n", failures);
        return 1;
    }
    std::printf("agent: all as expected\n");
    return 0;
}
