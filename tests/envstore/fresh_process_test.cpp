// What a process that has only just loaded the library sees: the probe beside
// this program, with the scripted store set to refuse every open.
#include <gtest/gtest.h>

#include "test_support.h"

#include <windows.h>

#include <cstdint>
#include <ctime>

using namespace tcs_test;

namespace {

// Sets an environment variable for the children started meanwhile.
class ScopedVariable {
public:
    // The value is set at once, so every child started while the object lives inherits it.
    ScopedVariable(const char* name, const char* value) : name_(name) { SetEnvironmentVariableA(name, value); }
    // The destructor removes the variable outright; it does not restore a value it had before.
    ~ScopedVariable() { SetEnvironmentVariableA(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; string literals satisfy this.
    const char* name_;
};

TEST(FreshProcess, TimeValuesStartFromZeroWithTheStoreUnavailable) {
    // "-1" makes the probe's scripted store refuse every open, as in the double tests.
    ScopedVariable unavailable("ENVIRONMENT_DOUBLE_OPEN", "-1");
    // The clock is read before and after the run to bound what GetSyncTime may report.
    const std::uint32_t before = static_cast<std::uint32_t>(_time32(nullptr));
    const ProbeRun run = RunProbe(ThisProgramDirectory(), {"GetTimeOffset", "GetSyncTime", "GetSyncTimeMem",
                                                           "setSyncTime|-1", "GetSyncTimeMem", "GetCenterTimeSync"});
    const std::uint32_t after = static_cast<std::uint32_t>(_time32(nullptr));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(run.lines.size(), 6u) << run.output;
    EXPECT_EQ(run.lines[0].result, 0);
    // GetSyncTime reads the clock, not the store, so it must fall within two seconds of the window
    // around the run.
    const std::uint32_t syncTime = static_cast<std::uint32_t>(run.lines[1].result);
    EXPECT_GE(syncTime, before - 2);
    EXPECT_LE(syncTime, after + 2);
    // Nothing has been parked yet in this process, so the in-memory sync time starts at 0.
    EXPECT_EQ(run.lines[2].result, 0);
    // The -1 given to setSyncTime is read back as the unsigned 32-bit value 4294967295.
    EXPECT_EQ(run.lines[4].result, 4294967295LL);
    // With the store unreachable, GetCenterTimeSync gives -1.
    EXPECT_EQ(run.lines[5].result, -1);
}

TEST(FreshProcess, TheParkedSyncTimeIsLostWithTheProcess) {
    // In the same process, a parked value is read straight back as 77.
    const ProbeRun first = RunProbe(ThisProgramDirectory(), {"setSyncTime|77", "GetSyncTimeMem"});
    ASSERT_EQ(first.lines.size(), 2u) << first.output;
    EXPECT_EQ(first.lines[1].result, 77);
    // The store is reachable here, yet a new process still sees 0, so the parked value lives only
    // in the memory of the process that set it.
    const ProbeRun second = RunProbe(ThisProgramDirectory(), {"GetSyncTimeMem"});
    ASSERT_EQ(second.lines.size(), 1u) << second.output;
    EXPECT_EQ(second.lines[0].result, 0);
}

}  // namespace
