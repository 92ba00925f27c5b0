// Figures for TavixConfigSet.dll's settings in the environment store (its
// client of environment.dll): what one GetCenterPort and one SetCenterPort
// cost through the library, beside the raw store sequence each of them runs
// (EnvOpen, EnvRead or EnvWrite, EnvClose), measured in the same run. It
// only prints; it never fails on speed. (environment_dll_bench.cpp measures
// environment.dll alone.)
//
// The store is the one TAVIX_ENVIRONMENT_DIR names; when that is unset the
// benchmark uses "bench-store-client" beside itself, never the PC's own
// store.
#include <windows.h>

#include "TavixConfigSet.h"
#include "bench_support.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kKey[] = "Network.CenterPort";

struct Pair {
    double raw, library;  // microseconds per call, median over rounds
};

// The two take turns round by round (bench::Alternate).
template <typename Raw, typename Library>
Pair PerCallUs(Raw raw, Library library, int calls, int rounds) {
    const bench::Rounds t = bench::Alternate(raw, calls, library, calls, rounds);
    return {bench::Median(t.first), bench::Median(t.second)};
}

int RawGet(std::int32_t* value) { return bench::StoreRead(kKey, value, sizeof *value); }
int RawSet(std::int32_t value) { return bench::StoreWrite(kKey, &value, sizeof value); }

}  // namespace

int main() {
    const std::string dir = bench::UseOwnStore("bench-store-client");
    std::printf("environment store settings through TavixConfigSet (store in %s)\n", dir.c_str());

    if (tavixconfig::SetCenterPort(8080) != 0 || tavixconfig::GetCenterPort() != 8080) {
        std::printf("the store cannot be used: SetCenterPort/GetCenterPort failed\n");
        return 1;
    }

    long wrong = 0;
    std::int32_t value = 0;
    const int reads = 200000;
    const Pair get = PerCallUs(
        [&] {
            if (RawGet(&value) != ENV_OK || value != 8080)
                ++wrong;
        },
        [&] {
            if (tavixconfig::GetCenterPort() != 8080)
                ++wrong;
        },
        reads, 7);

    // Writes are durable, so far slower: fewer of them. Both write the value
    // the getters expect, so a read never sees anything else.
    const int writes = 100;
    const Pair set = PerCallUs(
        [&] {
            if (RawSet(8080) != ENV_OK)
                ++wrong;
        },
        [&] {
            if (tavixconfig::SetCenterPort(8080) != 0)
                ++wrong;
        },
        writes, 9);

    std::printf("  raw getter: EnvOpen+EnvRead+EnvClose, 4 bytes    %10.3f us/call\n", get.raw);
    std::printf("  GetCenterPort through the library                %10.3f us/call  (%+.3f us)\n", get.library,
                get.library - get.raw);
    std::printf("  raw setter: EnvOpen+EnvWrite+EnvClose, 4 bytes   %10.1f us/call (durable)\n", set.raw);
    std::printf("  SetCenterPort through the library                %10.1f us/call  (%+.1f us)\n", set.library,
                set.library - set.raw);
    if (wrong)
        std::printf("  %ld calls failed or read a wrong value\n", wrong);
    return 0;
}
