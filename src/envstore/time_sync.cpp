// One notion of time for the agent's programs. Times are whole seconds since
// 1970 UTC on the 32-bit clock; differences wrap modulo 2^32.
#include "TavixConfigSet.h"

#include "env_client.h"
#include "../settings/settings_list.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace tavix::envclient {
namespace {

// The last offset read in this process; 0 until a read succeeds.
std::atomic<std::int64_t> g_timeOffsetCache{0};
// A value callers park here with setSyncTime.
std::atomic<std::uint32_t> g_syncTimeMemory{0};

std::uint32_t Now() { return static_cast<std::uint32_t>(_time32(nullptr)); }

// The read offers all eight bytes of the value. A null delivered lets a caller that only wants the
// value skip the outcome.
std::int64_t Read64(const char* key, bool* delivered) {
    std::int64_t value = 0;
    unsigned int length = sizeof value;
    const bool ok = ReadEnvValue(key, &value, &length) == 0;
    if (delivered)
        *delivered = ok;
    return value;
}

}  // namespace
}  // namespace tavix::envclient

using namespace tavix::envclient;
namespace settings = tavix::settings;

// A failed read returns the last offset this process read, or 0 if none has succeeded yet. Only
// the offset's low 32 bits reach the caller.
unsigned long WINAPI tavixconfig::GetTimeOffset(void) {
    bool delivered = false;
    const std::int64_t offset = Read64(settings::kTimeOffset.key, &delivered);
    if (delivered)
        g_timeOffsetCache.store(offset, std::memory_order_relaxed);
    return static_cast<std::uint32_t>(g_timeOffsetCache.load(std::memory_order_relaxed));
}

// A stored server time above 0 wins. Otherwise the result is now minus the offset: now 1000 and
// offset 30 give 970. An offset of -10 arrives as 0xFFFFFFF6, so the subtraction wraps to 1010.
unsigned long WINAPI tavixconfig::GetSyncTime(void) {
    const std::int64_t serverTime = Read64(settings::kServerTimeKey, nullptr);
    if (serverTime > 0)
        return static_cast<std::uint32_t>(serverTime);
    const std::uint32_t now = Now();
    return now - static_cast<std::uint32_t>(GetTimeOffset());
}

unsigned long WINAPI tavixconfig::GetSyncTimeMem(void) { return g_syncTimeMemory.load(std::memory_order_relaxed); }

// The value stays in this process's memory only, cut to 32 bits; no other process sees it.
void WINAPI tavixconfig::setSyncTime(long value) {
    g_syncTimeMemory.store(static_cast<std::uint32_t>(value), std::memory_order_relaxed);
}

// The subtraction wraps on unsigned values and is then read as signed. Centre 1000 and clock 1030
// give 0xFFFFFFE2, which is -30.
int WINAPI tavixconfig::SetCenterTimeSync(long centreTime) {
    const std::uint32_t now = Now();
    const std::int32_t difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(centreTime) - now);
    return WriteEnvValue(settings::kCenterTimeSync.key, &difference, sizeof difference);
}

int WINAPI tavixconfig::GetCenterTimeSync(void) {
    // The fact's initial value, -1, is meant to be the result when the store delivers nothing.
    std::int32_t difference = static_cast<std::int32_t>(settings::kCenterTimeSync.initial);
    unsigned int length = sizeof difference;
    ReadEnvValue(settings::kCenterTimeSync.key, &difference, &length);
    return difference;
}
