// The one client of the environment library: every access to the shared
// store is one open, a few reads or writes of one key, and one close.
//
// Whatever the result, each access leaves the thread's last error
// (GetLastError) at the reason of its outcome: ERROR_SUCCESS, or
// ERROR_OPEN_FAILED (the store cannot be opened), ERROR_NOT_FOUND (no value),
// ERROR_INSUFFICIENT_BUFFER (the value is longer than the buffer),
// ERROR_FILE_CORRUPT (the value failed its check), ERROR_BUSY (another writer
// held the lock, or the value kept changing), ERROR_WRITE_FAULT (the value
// could not be flushed), ERROR_ACCESS_DENIED (this account may not write),
// ERROR_GEN_FAILURE (any other refusal).
#pragma once

namespace tavix::envclient {

// 0 when the value stands in buffer; -1 when the store cannot be opened or
// four reads failed. *length holds the buffer's capacity.
int ReadEnvValue(const char* name, void* buffer, unsigned int* length);

// -1 when the store cannot be opened; otherwise the result of the last of at
// most three write attempts (a result below -1 asks for another attempt).
int WriteEnvValue(const char* name, const void* data, unsigned int length);

}  // namespace tavix::envclient
