// Self-checking values for the concurrency and crash tests: a value is a
// pure function of its key and a round number, so any delivered value can
// be recognised as exactly one written value, and a torn one shows. The
// tests and env_store_child name their keys and write them alike.
#pragma once

#include "environment.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace envtest {

// The i-th key of a family of keys ("<prefix>.Key<i>").
inline std::string Key(const std::string& prefix, int i) { return prefix + ".Key" + std::to_string(i); }

// A client's write: up to three attempts while the store says "try again".
inline int WriteRetrying(const std::string& key, const void* data, unsigned int len) {
    int r = EnvWrite(key.c_str(), data, len);
    for (int i = 1; i < 3 && r < -1; ++i)
        r = EnvWrite(key.c_str(), data, len);
    return r;
}

inline int WriteRetrying(const std::string& key, const std::vector<uint8_t>& v) {
    return WriteRetrying(key, v.data(), v.size());
}

inline uint32_t Fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

// [round:4][length:4] then bytes from a generator seeded by key and round.
// Lengths vary with the round, so a value stitched from two rounds fails.
inline std::vector<uint8_t> PatternValue(const std::string& key, uint32_t round) {
    const uint32_t len = 8 + (Fnv(key) + round * 37u) % 400u;
    std::vector<uint8_t> v(len);
    memcpy(&v[0], &round, 4);
    memcpy(&v[4], &len, 4);
    uint32_t x = Fnv(key) ^ (round * 2654435761u) ^ 0x9E3779B9u;
    for (uint32_t i = 8; i < len; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = static_cast<uint8_t>(x);
    }
    return v;
}

// The round a value was written in, or -1 when it is no value of this key.
inline long long PatternRound(const std::string& key, const void* data, uint32_t len) {
    if (len < 8)
        return -1;
    uint32_t round = 0;
    memcpy(&round, data, 4);
    const std::vector<uint8_t> want = PatternValue(key, round);
    if (want.size() != len || memcmp(want.data(), data, len) != 0)
        return -1;
    return round;
}

// The keys of a store with known values (round 1 of each): eight plain keys
// and a pair that share one home in the store's table, so that damage to the
// first of the pair can show whether it costs the second.
inline std::vector<std::string> KnownKeys() {
    std::vector<std::string> keys;
    for (int i = 0; i < 8; ++i)
        keys.push_back("Known." + std::to_string(i));
    const std::string first = "Known.Pair.0";
    keys.push_back(first);
    for (int n = 1;; ++n) {
        const std::string second = "Known.Pair." + std::to_string(n);
        if (Fnv(second) % 1024 == Fnv(first) % 1024) {
            keys.push_back(second);
            break;
        }
    }
    return keys;
}

}  // namespace envtest
