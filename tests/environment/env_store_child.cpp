// A second process for the store tests. It uses the store that its
// TAVIX_ENVIRONMENT_DIR names and reports through its exit code (see
// child_codes.h): the tests start several at once, kill them, or start one
// after another to see what persisted.
//
//   open                          EnvOpen's result
//   put <key> <text>              one EnvWrite's result
//   check <key> <text>            EnvRead's result, or kDiffers
//   writer <prefix> <keys> <rounds>  pattern values, read back after each write
//   reader <ms> <prefix> <keys>   reads pattern values for ms milliseconds
//   loop <prefix> <keys>          writes pattern values until killed
//   fill                          takes every entry of an empty store
//   fill-clean                    fills the store, removes keys, fills it again
//   known-write                   writes the known keys (pattern.h)
//   known-check <i,j,...|->       every known key but those listed reads back;
//                                 the listed ones read back, or as missing or
//                                 damaged, never as another value
//   churn <prefix> <keys>         writes and removes keys until killed
//   remove <key>                  one EnvDelete's result
//   verify <prefix> <keys> <round>  every key holds that round's value
//   open-key <key>                EnvSetKeyOpen(key, 1)'s result
//   close-key <key>               EnvSetKeyOpen(key, 0)'s result
//   write-after-hold <key> <text> opens the store and writes once, which must
//                                 fail (another program holds the file); leaves
//                                 "hold-met" in the store's folder; then writes
//                                 again until a write succeeds (a minute at
//                                 most): that write's result
//   read-after-hold <key> <text>  opens the store, which must fail (another
//                                 program holds the file sharing nothing);
//                                 leaves "hold-met"; then opens it again until
//                                 that succeeds (a minute at most): check's
//                                 result
//   open-keys <prefix> <n>        opens n keys and writes "<prefix>-<i>-value"
//   damage-reads <prefix> <n>     for each of those keys: damages its value in
//                                 open.dat, then reads it (must not deliver it)

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "child_codes.h"
#include "environment.h"
#include "pattern.h"

using namespace envtest;

namespace {

int Open() { return EnvOpen() == ENV_FAILED ? kOpenFailed : kOk; }

int Writer(const char* prefix, int keys, int rounds) {
    if (Open() != kOk)
        return kOpenFailed;
    std::vector<uint8_t> buffer(ENV_MAX_VALUE);
    for (int round = 1; round <= rounds; ++round) {
        for (int k = 0; k < keys; ++k) {
            const std::string key = Key(prefix, k);
            const std::vector<uint8_t> v = PatternValue(key, round);
            if (WriteRetrying(key, v.data(), v.size()) != ENV_OK)
                return kWriteFailed;
            unsigned int len = buffer.size();
            if (EnvRead(key.c_str(), buffer.data(), &len) != ENV_OK || PatternRound(key, buffer.data(), len) != round)
                return kLostWrite;
        }
    }
    EnvClose();
    return kOk;
}

int Reader(int ms, const char* prefix, int keys) {
    if (Open() != kOk)
        return kOpenFailed;
    std::vector<long long> seen(keys, 0);
    std::vector<uint8_t> buffer(ENV_MAX_VALUE);
    const DWORD end = GetTickCount() + ms;
    long long reads = 0;
    while (static_cast<LONG>(GetTickCount() - end) < 0 || reads < keys) {
        for (int k = 0; k < keys; ++k, ++reads) {
            const std::string key = Key(prefix, k);
            unsigned int len = buffer.size();
            const int r = EnvRead(key.c_str(), buffer.data(), &len);
            if (r == ENV_NOT_FOUND || r == ENV_BUSY)
                continue;
            if (r != ENV_OK)
                return kReadFailed;
            const long long round = PatternRound(key, buffer.data(), len);
            if (round < 0)
                return kTorn;
            if (round < seen[k])
                return kWentBack;  // one writer per key: rounds only grow
            seen[k] = round;
        }
    }
    EnvClose();
    return kOk;
}

int Loop(const char* prefix, int keys) {
    if (Open() != kOk)
        return kOpenFailed;
    for (uint32_t round = 1;; ++round) {
        for (int k = 0; k < keys; ++k) {
            const std::string key = Key(prefix, k);
            const std::vector<uint8_t> v = PatternValue(key, round);
            const int r = WriteRetrying(key, v.data(), v.size());
            if (r != ENV_OK && r != ENV_BUSY)
                return kWriteFailed;
        }
    }
}

int Fill() {
    if (Open() != kOk)
        return kOpenFailed;
    for (int i = 0; i < ENV_MAX_KEYS; ++i) {
        const std::string key = "Fill." + std::to_string(i);
        if (EnvWrite(key.c_str(), &i, sizeof i) != ENV_OK)
            return kWriteFailed;
    }
    const int one_more = 1;
    if (EnvWrite("Fill.OneTooMany", &one_more, sizeof one_more) != ENV_FAILED)
        return kFullAccepted;
    const int changed = -7;
    if (EnvWrite("Fill.0", &changed, sizeof changed) != ENV_OK)
        return kWriteFailed;
    for (int i = 0; i < ENV_MAX_KEYS; ++i) {
        const std::string key = "Fill." + std::to_string(i);
        int v = 0;
        unsigned int len = sizeof v;
        if (EnvRead(key.c_str(), &v, &len) != ENV_OK || len != sizeof v || v != (i ? i : changed))
            return kLostWrite;
    }
    int v = 0;
    unsigned int len = sizeof v;
    if (EnvRead("Fill.OneTooMany", &v, &len) != ENV_NOT_FOUND)
        return kReadFailed;
    EnvClose();
    return kOk;
}

int FillClean() {
    if (Open() != kOk)
        return kOpenFailed;
    auto key = [](int i) { return "Fill." + std::to_string(i); };
    for (int i = 0; i < ENV_MAX_KEYS; ++i)
        if (EnvWrite(key(i).c_str(), &i, sizeof i) != ENV_OK)
            return kWriteFailed;
    const int one_more = 1;
    if (EnvWrite("Fill.OneTooMany", &one_more, sizeof one_more) != ENV_FAILED)
        return kFullAccepted;
    // Every other key goes; as many new ones take their places, and no more.
    for (int i = 0; i < ENV_MAX_KEYS; i += 2)
        if (EnvDelete(key(i).c_str()) != ENV_OK)
            return kWriteFailed;
    for (int i = ENV_MAX_KEYS; i < ENV_MAX_KEYS + ENV_MAX_KEYS / 2; ++i)
        if (EnvWrite(key(i).c_str(), &i, sizeof i) != ENV_OK)
            return kWriteFailed;
    if (EnvWrite("Fill.OneTooMany", &one_more, sizeof one_more) != ENV_FAILED)
        return kFullAccepted;
    for (int i = 0; i < ENV_MAX_KEYS + ENV_MAX_KEYS / 2; ++i) {
        int v = -1;
        unsigned int len = sizeof v;
        const int r = EnvRead(key(i).c_str(), &v, &len);
        const bool removed = i < ENV_MAX_KEYS && i % 2 == 0;
        if (removed ? r != ENV_NOT_FOUND : (r != ENV_OK || v != i))
            return kLostWrite;
    }
    EnvClose();
    return kOk;
}

int KnownWrite() {
    if (Open() != kOk)
        return kOpenFailed;
    for (const std::string& key : KnownKeys()) {
        const std::vector<uint8_t> v = PatternValue(key, 1);
        if (EnvWrite(key.c_str(), v.data(), v.size()) != ENV_OK)
            return kWriteFailed;
    }
    EnvClose();
    return kOk;
}

int KnownCheck(const std::string& except) {
    if (Open() != kOk)
        return kOpenFailed;
    const std::vector<std::string> keys = KnownKeys();
    std::vector<uint8_t> buffer(ENV_MAX_VALUE);
    for (size_t k = 0; k < keys.size(); ++k) {
        const bool spared = ("," + except + ",").find("," + std::to_string(k) + ",") != std::string::npos;
        unsigned int len = buffer.size();
        const int r = EnvRead(keys[k].c_str(), buffer.data(), &len);
        if (r == ENV_OK && PatternRound(keys[k], buffer.data(), len) != 1)
            return kDiffers;
        if (r != ENV_OK && !(spared && (r == ENV_NOT_FOUND || r == ENV_CORRUPT)))
            return kLostWrite;
    }
    EnvClose();
    return kOk;
}

int Churn(const char* prefix, int keys) {
    if (Open() != kOk)
        return kOpenFailed;
    for (uint32_t round = 1;; ++round) {
        for (int k = 0; k < keys; ++k) {
            const std::string key = Key(prefix, k);
            const std::vector<uint8_t> v = PatternValue(key, round);
            const int r = (round + k) % 2 ? WriteRetrying(key, v.data(), v.size()) : EnvDelete(key.c_str());
            if (r != ENV_OK && r != ENV_NOT_FOUND && r != ENV_BUSY)
                return kWriteFailed;
        }
    }
}

// Tells the test, through a file in the store's folder, that this process
// met the hold it was started under.
void LeaveHoldMarker() {
    char marker[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", marker, MAX_PATH - 16);
    strcpy(marker + n, "\\hold-met");
    HANDLE made = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (made != INVALID_HANDLE_VALUE)
        CloseHandle(made);
}

int WriteAfterHold(const char* key, const char* text) {
    if (EnvOpen() == ENV_FAILED)
        return kOpenFailed;
    if (EnvWrite(key, text, strlen(text)) == ENV_OK)
        return kWriteFailed;  // the hold did not stop the write
    LeaveHoldMarker();
    int r = ENV_FAILED;
    for (int i = 0; i < 1200 && r != ENV_OK; ++i) {
        Sleep(50);
        r = EnvWrite(key, text, strlen(text));
    }
    EnvClose();
    return ResultCode(r);
}

// EnvRead's result for key in the open store, or kDiffers when it holds
// another value than text.
int ReadsAs(const char* key, const char* text) {
    char buffer[ENV_MAX_VALUE];
    unsigned int len = sizeof buffer;
    const int r = EnvRead(key, buffer, &len);
    if (r != ENV_OK)
        return ResultCode(r);
    return len == strlen(text) && memcmp(buffer, text, len) == 0 ? ResultCode(ENV_OK) : kDiffers;
}

int ReadAfterHold(const char* key, const char* text) {
    if (EnvOpen() != ENV_FAILED)
        return kReadFailed;  // the hold did not stop the open
    LeaveHoldMarker();
    for (int i = 0; i < 1200; ++i) {
        Sleep(50);
        if (EnvOpen() != ENV_FAILED) {
            const int r = ReadsAs(key, text);
            EnvClose();
            return r;
        }
    }
    return kOpenFailed;
}

std::string OpenKeyValue(const char* prefix, int i) { return std::string(prefix) + "-" + std::to_string(i) + "-value"; }

int OpenKeys(const char* prefix, int n) {
    if (EnvOpen() == ENV_FAILED)
        return kOpenFailed;
    for (int i = 0; i < n; ++i) {
        const std::string key = Key(prefix, i), value = OpenKeyValue(prefix, i);
        if (EnvSetKeyOpen(key.c_str(), 1) != ENV_OK || EnvWrite(key.c_str(), value.data(), value.size()) != ENV_OK)
            return kWriteFailed;
    }
    EnvClose();
    return kOk;
}

int DamageReads(const char* prefix, int n) {
    if (EnvOpen() == ENV_FAILED)
        return kOpenFailed;
    char path[MAX_PATH];
    const DWORD len = GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", path, MAX_PATH - 16);
    strcpy(path + len, "\\open.dat");
    for (int i = 0; i < n; ++i) {
        const std::string key = Key(prefix, i), value = OpenKeyValue(prefix, i);
        HANDLE f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return kUsage;
        std::vector<char> bytes(GetFileSize(f, nullptr));
        DWORD got = 0;
        ReadFile(f, bytes.data(), bytes.size(), &got, nullptr);
        const std::string all(bytes.data(), got);
        const size_t at = all.find(value);
        if (at != std::string::npos) {
            const char flipped = static_cast<char>(all[at] ^ 1);
            DWORD put = 0;
            SetFilePointer(f, static_cast<LONG>(at), nullptr, FILE_BEGIN);
            WriteFile(f, &flipped, 1, &put, nullptr);
        }
        CloseHandle(f);
        char buffer[ENV_MAX_VALUE];
        unsigned int got_len = sizeof buffer;
        if (at == std::string::npos || EnvRead(key.c_str(), buffer, &got_len) == ENV_OK)
            return kDiffers;
    }
    EnvClose();
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "open" && argc == 2) {
        const int r = EnvOpen();
        if (r != ENV_FAILED)
            EnvClose();
        return ResultCode(r);
    }
    if (cmd == "put" && argc == 4) {
        if (EnvOpen() == ENV_FAILED)
            return kOpenFailed;
        const int r = EnvWrite(argv[2], argv[3], strlen(argv[3]));
        EnvClose();
        return ResultCode(r);
    }
    if (cmd == "check" && argc == 4) {
        if (EnvOpen() == ENV_FAILED)
            return kOpenFailed;
        const int r = ReadsAs(argv[2], argv[3]);
        EnvClose();
        return r;
    }
    if (cmd == "writer" && argc == 5)
        return Writer(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (cmd == "reader" && argc == 5)
        return Reader(atoi(argv[2]), argv[3], atoi(argv[4]));
    if (cmd == "loop" && argc == 4)
        return Loop(argv[2], atoi(argv[3]));
    if (cmd == "fill" && argc == 2)
        return Fill();
    if (cmd == "fill-clean" && argc == 2)
        return FillClean();
    if (cmd == "known-write" && argc == 2)
        return KnownWrite();
    if (cmd == "known-check" && argc == 3)
        return KnownCheck(argv[2]);
    if (cmd == "churn" && argc == 4)
        return Churn(argv[2], atoi(argv[3]));
    if (cmd == "verify" && argc == 5) {
        if (EnvOpen() == ENV_FAILED)
            return kOpenFailed;
        std::vector<uint8_t> buffer(ENV_MAX_VALUE);
        for (int k = 0; k < atoi(argv[3]); ++k) {
            const std::string key = Key(argv[2], k);
            unsigned int len = buffer.size();
            if (EnvRead(key.c_str(), buffer.data(), &len) != ENV_OK ||
                PatternRound(key, buffer.data(), len) != atoi(argv[4]))
                return kLostWrite;
        }
        EnvClose();
        return kOk;
    }
    if ((cmd == "open-key" || cmd == "close-key") && argc == 3) {
        if (EnvOpen() == ENV_FAILED)
            return kOpenFailed;
        const int r = EnvSetKeyOpen(argv[2], cmd == "open-key" ? 1 : 0);
        EnvClose();
        return ResultCode(r);
    }
    if (cmd == "open-keys" && argc == 4)
        return OpenKeys(argv[2], atoi(argv[3]));
    if (cmd == "damage-reads" && argc == 4)
        return DamageReads(argv[2], atoi(argv[3]));
    if (cmd == "write-after-hold" && argc == 4)
        return WriteAfterHold(argv[2], argv[3]);
    if (cmd == "read-after-hold" && argc == 4)
        return ReadAfterHold(argv[2], argv[3]);
    if (cmd == "remove" && argc == 3) {
        if (EnvOpen() == ENV_FAILED)
            return kOpenFailed;
        const int r = EnvDelete(argv[2]);
        EnvClose();
        return ResultCode(r);
    }
    fprintf(stderr, "env_store_child: bad command line\n");
    return kUsage;
}
