// Store tables in memory, changed through the writer's own operations, and
// the readers' copy as its readers find it, read from the files' bytes: the
// tests compare it with store.dat by what a reader gets, never by bytes,
// since the copy counts versions of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "store_format.h"
#include "store_support.h"

namespace envtest {

using tavix::environment::ReadResult;
using tavix::environment::View;

// What a reader of a store file's view finds under key (as the store's own
// readers look it up): kFree for no key.
inline ReadResult FindIn(const View& view, const std::string& key, std::string* value = nullptr,
                         uint32_t* flags = nullptr) {
    tavix::environment::Key k;
    if (!tavix::environment::MakeKey(key.c_str(), &k))
        return ReadResult::kFree;
    std::vector<uint8_t> out(ENV_MAX_VALUE);
    uint32_t n = 0, f = 0;
    const ReadResult r = view.Lookup(k, out.data(), &n, &f);
    if (r == ReadResult::kOk && value)
        value->assign(reinterpret_cast<const char*>(out.data()), n);
    if (flags)
        *flags = f;
    return r;
}

// The live keys of a view.
inline std::vector<std::string> KeysOf(const View& view) {
    std::vector<std::string> keys;
    char key[tavix::environment::kKeyField];
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
        if (view.KeyAt(i, key))
            keys.push_back(key);
    return keys;
}

// Empty when a reader of copy finds what a reader of store finds, key by
// key, and no key more; else the first difference.
inline std::string CopyDifference(const View& store, const View& copy) {
    if (copy.CheckHeader() != tavix::environment::HeaderCheck::kOk)
        return "the copy's header";
    const std::vector<std::string> keys = KeysOf(store);
    for (const std::string& key : keys) {
        std::string want, got;
        uint32_t want_flags = 0, got_flags = 0;
        const ReadResult w = FindIn(store, key, &want, &want_flags);
        const ReadResult g = FindIn(copy, key, &got, &got_flags);
        if (w != g || want != got || want_flags != got_flags)
            return key + ": '" + want + "' in the store, '" + got + "' in the copy";
    }
    if (KeysOf(copy).size() != keys.size())
        return "the copy has keys the store has not";
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
        if (IsDamage(copy.Check(i)))
            return "damage in the copy's entry " + std::to_string(i);
    return "";
}

// The same for the files of the store in dir.
inline std::string CopyDifferenceIn(const std::string& dir) {
    std::vector<uint8_t> store = ReadBytes(dir + "\\store.dat");
    std::vector<uint8_t> copy = ReadBytes(dir + "\\readers.dat");
    if (store.size() != tavix::environment::kFileSize || copy.size() != tavix::environment::kFileSize)
        return "a file of the wrong size";
    return CopyDifference(View(store.data()), View(copy.data()));
}

// A value stored as a writer stores it, in a mapped store file.
inline void PutIn(const View& view, const std::string& key, const std::string& value, uint32_t flags = 0) {
    tavix::environment::Key k;
    ASSERT_TRUE(tavix::environment::MakeKey(key.c_str(), &k));
    bool found = false;
    const int i = view.FindForWrite(k.text, k.len, k.hash, &found);
    ASSERT_GE(i, 0);
    const uint32_t state =
        view.Prepare(i, found, k.text, k.len, k.hash, value.data(), static_cast<uint32_t>(value.size()), flags);
    view.Publish(i, found, k.len, state);
}

// A store's table in memory, changed through the writer's own operations.
class Table {
public:
    Table() : bytes_(tavix::environment::kFileSize) { view().WriteHeader(); }
    View view() const { return View(const_cast<uint8_t*>(bytes_.data())); }

    void Put(const std::string& key, const std::string& value, uint32_t flags = 0) { PutIn(view(), key, value, flags); }
    void Remove(const std::string& key) { view().Remove(Index(key)); }
    // The value is lost as a repair leaves a value that failed its checksum.
    void Lose(const std::string& key) { view().Fix(Index(key), tavix::environment::EntryCheck::kBadValue); }
    // Bytes of the entries and slots overwritten, as a torn write might.
    void Scribble(uint32_t seed) {
        for (size_t at = tavix::environment::kEntriesOffset; at < bytes_.size(); at += 4099) {
            seed = seed * 1103515245u + 12345u;
            bytes_[at] = static_cast<uint8_t>(seed >> 16);
        }
    }

private:
    uint32_t Index(const std::string& key) {
        tavix::environment::Key k;
        tavix::environment::MakeKey(key.c_str(), &k);
        const int i = view().Find(k);
        EXPECT_GE(i, 0) << key;
        return static_cast<uint32_t>(i < 0 ? 0 : i);
    }
    std::vector<uint8_t> bytes_;
};

// Keys whose place in the table of 1024 is the same home.
inline std::vector<std::string> KeysOfOneHome(int count) {
    std::vector<std::string> keys = {"Home.0"};
    const uint32_t home = tavix::environment::KeyHash("Home.0", 6) % ENV_MAX_KEYS;
    for (int n = 1; static_cast<int>(keys.size()) < count; ++n) {
        const std::string key = "Home." + std::to_string(n);
        if (tavix::environment::KeyHash(key.c_str(), static_cast<uint32_t>(key.size())) % ENV_MAX_KEYS == home)
            keys.push_back(key);
    }
    return keys;
}

// key's value in dir's readers.dat, or "(none)".
inline std::string CopyValueIn(const std::string& dir, const std::string& key) {
    std::vector<uint8_t> copy = ReadBytes(dir + "\\readers.dat");
    if (copy.size() != tavix::environment::kFileSize)
        return "(none)";
    std::string value;
    return FindIn(View(copy.data()), key, &value) == ReadResult::kOk ? value : "(none)";
}

}  // namespace envtest
