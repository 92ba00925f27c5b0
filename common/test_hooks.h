// Stop points: places inside a write where the crash tests make the writer
// die as a killed process would, to show that readers and the next writer
// find the data whole. They exist only in a DLL's test-hook twin, built
// with TAVIX_TEST_HOOKS (cmake/TestHooks.cmake); in the shipped DLLs a stop
// point is nothing.
#pragma once

#include "unique_resource.h"

#include <cstdio>
#include <cstring>

namespace tavix {

// One writer's stop points: the environment variable that names the point
// to stop at, and the point where "hang" stops.
struct StopPoints {
    const char* variable;
    const char* hangPoint;
};

#ifdef TAVIX_TEST_HOOKS
// When the variable names point, the writer leaves the empty file
// "hook-reached" in folder and ends its process with exit code 77. When it
// says "hang" and point is the hang point, the writer leaves the file and
// stops for good, holding whatever it holds (the writers' lock).
inline void StopPoint(const StopPoints& stops, const char* folder, const char* point) {
    char wanted[32] = {};
    GetEnvironmentVariableA(stops.variable, wanted, sizeof wanted);
    const bool hang = std::strcmp(wanted, "hang") == 0 && std::strcmp(point, stops.hangPoint) == 0;
    if (!hang && std::strcmp(wanted, point) != 0)
        return;
    char marker[MAX_PATH + 16];
    std::snprintf(marker, sizeof marker, "%s\\hook-reached", folder);
    UniqueHandle(CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (hang)
        Sleep(INFINITE);
    TerminateProcess(GetCurrentProcess(), 77);
}
#else
inline void StopPoint(const StopPoints&, const char*, const char*) {}
#endif

}  // namespace tavix
