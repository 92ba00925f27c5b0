// Figures for environment.dll, called directly: what a getter's whole
// access sequence costs (EnvOpen + EnvRead + EnvClose), a raw read, a
// durable write, reads from several threads at once, and the registry
// baseline a getter would otherwise pay, measured in the same run. It prints
// figures and nothing else: it never fails on speed. (store_client_bench.cpp
// measures the same store through TavixConfigSet.dll's settings.)
//
// The store is the one TAVIX_ENVIRONMENT_DIR names; when that is unset the
// benchmark uses "bench-environment-dll" beside itself, never the PC's own
// store.

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Now;

using bench::MedianUs;
using bench::StoreRead;

// A test key of its own under HKCU, deleted again on every path out.
class RegistryBaseline {
public:
    RegistryBaseline() {
        snprintf(path_, sizeof path_, "Software\\TavixBench\\EnvStore-%lu", GetCurrentProcessId());
        bench::UniqueRegistryKey key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path_, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) !=
            ERROR_SUCCESS)
            return;
        created_ = true;
        const DWORD value = 0x12345678;
        ok_ = RegSetValueExA(key.get(), "Frequency", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value) == ERROR_SUCCESS;
    }
    ~RegistryBaseline() {
        if (!created_)
            return;
        RegDeleteKeyA(HKEY_CURRENT_USER, path_);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TavixBench");  // only when empty
    }
    RegistryBaseline(const RegistryBaseline&) = delete;
    RegistryBaseline& operator=(const RegistryBaseline&) = delete;

    bool ok() const { return ok_; }
    // The registry's version of a getter: open, query a 4-byte value, close.
    bool Get(DWORD* value) const {
        bench::UniqueRegistryKey key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return false;
        DWORD size = sizeof *value;
        return RegQueryValueExA(key.get(), "Frequency", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
               ERROR_SUCCESS;
    }

private:
    char path_[96] = {};
    bool created_ = false;
    bool ok_ = false;
};

// Reads from `threads` threads at once; the time per call of one thread.
double ThreadedGetterUs(int threads, int calls, long* failures) {
    std::atomic<long> failed{0};
    const std::vector<double> took = bench::SecondsOnThreads(threads, [&](int) {
        int32_t v = 0;
        for (int i = 0; i < calls; ++i)
            if (StoreRead("Audit.Monitor.Screen.Frequency", &v, sizeof v) != ENV_OK)
                ++failed;
    });
    *failures = failed;
    double sum = 0;
    for (double seconds : took)
        sum += seconds * 1e6 / calls;
    return sum / threads;
}

}  // namespace

int main() {
    const std::string dir = bench::UseOwnStore("bench-environment-dll");
    printf("environment store benchmark (store in %s)\n", dir.c_str());

    const double open_start = Now();
    if (EnvOpen() == ENV_FAILED) {
        printf("EnvOpen failed: the store cannot be used\n");
        return 1;
    }
    const double first_open_us = (Now() - open_start) * 1e6;
    const int32_t frequency = 30;
    char text[260];
    memset(text, 'a', sizeof text);
    const int w1 = EnvWrite("Audit.Monitor.Screen.Frequency", &frequency, sizeof frequency);
    const int w2 = EnvWrite("Audit.Unit.Identity", text, sizeof text);
    EnvClose();
    if (w1 != ENV_OK || w2 != ENV_OK) {
        printf("EnvWrite failed (%d, %d)\n", w1, w2);
        return 1;
    }

    int32_t v = 0;
    char buffer[260];
    const double getter = MedianUs([&] { StoreRead("Audit.Monitor.Screen.Frequency", &v, sizeof v); }, 200000);
    const double text_getter = MedianUs([&] { StoreRead("Audit.Unit.Identity", buffer, sizeof buffer); }, 200000);
    EnvOpen();
    const double raw_read = MedianUs(
        [&] {
            unsigned int length = sizeof v;
            EnvRead("Audit.Monitor.Screen.Frequency", &v, &length);
        },
        200000);
    EnvClose();
    const double missing = MedianUs([&] { StoreRead("Bench.No.Such.Key", &v, sizeof v); }, 200000);
    int32_t counter = 0;
    const double setter = MedianUs(
        [&] {
            ++counter;
            if (EnvOpen() == ENV_FAILED)
                return;
            EnvWrite("Bench.Counter", &counter, sizeof counter);
            EnvClose();
        },
        50, 5);

    RegistryBaseline registry;
    double reg = 0;
    if (registry.ok()) {
        DWORD value = 0;
        reg = MedianUs([&] { registry.Get(&value); }, 5000);
    }

    printf("  first EnvOpen of the process (map and check)   %10.2f us\n", first_open_us);
    printf("  getter: EnvOpen+EnvRead+EnvClose, 4 bytes       %10.3f us/call\n", getter);
    printf("  getter: EnvOpen+EnvRead+EnvClose, 260 bytes     %10.3f us/call\n", text_getter);
    printf("  getter of a missing key                         %10.3f us/call\n", missing);
    printf("  raw EnvRead, 4 bytes (store open)               %10.3f us/call\n", raw_read);
    printf("  setter: EnvOpen+EnvWrite+EnvClose, 4 bytes      %10.1f us/call (durable)\n", setter);
    if (registry.ok()) {
        printf("  registry: RegOpenKeyEx+RegQueryValueEx+RegCloseKey, 4 bytes %7.3f us/call\n", reg);
        printf("  registry / getter                               %10.1f x\n", reg / getter);
    } else {
        printf("  registry baseline unavailable (could not create the HKCU test key)\n");
    }
    for (int threads : {1, 2, 4}) {
        long failures = 0;
        const double us = ThreadedGetterUs(threads, 200000, &failures);
        printf(
            "  getter, %d thread%s at once                      %10.3f us/call per thread, %6.2f M calls/s in all%s\n",
            threads, threads == 1 ? " " : "s", us, threads / us, failures ? " (some reads failed)" : "");
    }
    printf("  target: getter <= 5 us and >= 25x the registry: %s\n",
           getter <= 5.0 && registry.ok() && reg / getter >= 25.0 ? "met" : "not met");
    return 0;
}
