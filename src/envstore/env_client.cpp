#include "env_client.h"

#include "environment.h"

#include <windows.h>

namespace tavix::envclient {
namespace {

constexpr int kStoreUnavailable = -1;
constexpr int kReadAttempts = 4;
constexpr int kWriteAttempts = 3;

// The exports' results fold every store failure into one value, so the
// reason travels the way Windows reports reasons: as the thread's last
// error, set once the whole access (the close included) is over.
class ReasonReport {
public:
    ReasonReport() = default;
    ~ReasonReport() { SetLastError(reason_); }
    ReasonReport(const ReasonReport&) = delete;
    ReasonReport& operator=(const ReasonReport&) = delete;

    void set(DWORD reason) { reason_ = reason; }

private:
    DWORD reason_ = ERROR_SUCCESS;
};

// Closes what a successful EnvOpen opened, on every path.
class OpenStore {
public:
    OpenStore() : open_(EnvOpen() != kStoreUnavailable) {}
    ~OpenStore() {
        if (open_)
            EnvClose();
    }
    OpenStore(const OpenStore&) = delete;
    OpenStore& operator=(const OpenStore&) = delete;

    bool isOpen() const { return open_; }

private:
    bool open_;
};

bool AsksForRetry(int writeResult) { return writeResult < -1; }

// A final failure says no more than "failed"; the store may have named the
// cause (a refused access) as its own last error.
DWORD FinalFailureReason() {
    const DWORD storeReason = GetLastError();
    return storeReason == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
}

DWORD ReasonOf(int storeResult) {
    switch (storeResult) {
    case ENV_OK: return ERROR_SUCCESS;
    case ENV_NOT_FOUND: return ERROR_NOT_FOUND;
    case ENV_TOO_LONG: return ERROR_INSUFFICIENT_BUFFER;
    case ENV_CORRUPT: return ERROR_FILE_CORRUPT;
    case ENV_BUSY: return ERROR_BUSY;
    case ENV_IO_ERROR: return ERROR_WRITE_FAULT;
    case ENV_FAILED: return FinalFailureReason();
    default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace

int ReadEnvValue(const char* name, void* buffer, unsigned int* length) {
    ReasonReport report;
    OpenStore store;
    if (!store.isOpen()) {
        report.set(ERROR_OPEN_FAILED);
        return -1;
    }
    // A failed read may leave the length the value needs in the word; every
    // attempt must again offer only the caller's capacity, or the retry
    // writes past the buffer.
    const unsigned int capacity = *length;
    int result = ENV_FAILED;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        *length = capacity;
        result = EnvRead(name, buffer, length);
        if (result == ENV_OK)
            return 0;
    }
    report.set(ReasonOf(result));
    return -1;
}

int WriteEnvValue(const char* name, const void* data, unsigned int length) {
    ReasonReport report;
    OpenStore store;
    if (!store.isOpen()) {
        report.set(ERROR_OPEN_FAILED);
        return -1;
    }
    int result = EnvWrite(name, data, length);
    for (int attempt = 1; attempt < kWriteAttempts && AsksForRetry(result); ++attempt)
        result = EnvWrite(name, data, length);
    report.set(ReasonOf(result));
    return result;
}

}  // namespace tavix::envclient
