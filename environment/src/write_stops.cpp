/*
 * Test builds only: the stop named in TAVIX_ENVIRONMENT_TEST_STOP is read into g_stop, and StopAt,
 * called at points of a write, leaves a marker file and ends the process when its point matches.
 */
#include "write_stops.h"

#ifdef ENV_TEST_HOOKS

#include <windows.h>
#include <string.h>

#include "store_location.h"
#include "unique_resource.h"

namespace tavix::environment {
namespace {

WriteStop g_stop = WriteStop::kNone;

}  // namespace

void ReadWriteStop() {
    char v[32] = {};
    GetEnvironmentVariableA("TAVIX_ENVIRONMENT_TEST_STOP", v, sizeof v);
    g_stop = !strcmp(v, "slot-written")   ? WriteStop::kSlotWritten
             : !strcmp(v, "slot-flushed") ? WriteStop::kSlotFlushed
             : !strcmp(v, "published")    ? WriteStop::kPublished
             : !strcmp(v, "hang")         ? WriteStop::kHang
                                          : WriteStop::kNone;
}

void StopAt(WriteStop point, const char* folder) {
    // "hang" fires at the kSlotWritten point; any other stop fires only at its own point.
    if (g_stop == WriteStop::kNone ||
        (g_stop != point && !(g_stop == WriteStop::kHang && point == WriteStop::kSlotWritten)))
        return;
    char marker[MAX_PATH];
    PathInFolder(marker, folder, "hook-reached");
    UniqueHandle marker_file(CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // Closed at once, so the marker exists before the process sleeps or dies.
    marker_file.reset();
    if (g_stop == WriteStop::kHang)
        Sleep(INFINITE);
    TerminateProcess(GetCurrentProcess(), 77);
}

}  // namespace tavix::environment

#endif
