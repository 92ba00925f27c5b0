// Test builds (ENV_TEST_HOOKS): TAVIX_ENVIRONMENT_TEST_STOP names a point of
// a write where the writer leaves a marker file "hook-reached" in the store's
// folder and then dies with exit code 77, as a killed process would ("hang":
// it stops for good after writing the spare slot, holding the lock). Other
// builds have no stop points at all.
#pragma once

namespace tavix::environment {

enum class WriteStop { kNone, kSlotWritten, kSlotFlushed, kPublished, kHang };

#ifdef ENV_TEST_HOOKS
// Reads the variable once, at the first EnvOpen that succeeds.
void ReadWriteStop();
void StopAt(WriteStop point, const char* folder);
#else
inline void ReadWriteStop() {}
inline void StopAt(WriteStop, const char*) {}
#endif

}  // namespace tavix::environment
