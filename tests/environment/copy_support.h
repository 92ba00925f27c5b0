// The readers' copy as its readers find it, read from the files' bytes: the
// tests compare it with store.dat by what a reader gets, never by bytes,
// since the copy counts versions of its own.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "store_format.h"
#include "store_support.h"

namespace envtest {

using tavix::environment::ReadResult;
using tavix::environment::View;

// What a reader of a store file's view finds under key: kFree for no key.
inline ReadResult FindIn(const View& view, const std::string& key, std::string* value = nullptr,
                         uint32_t* flags = nullptr) {
    tavix::environment::Key k;
    if (!tavix::environment::MakeKey(key.c_str(), &k))
        return ReadResult::kFree;
    const int i = view.Find(k);
    if (i < 0)
        return ReadResult::kFree;
    std::vector<uint8_t> out(ENV_MAX_VALUE);
    uint32_t n = 0, f = 0;
    const ReadResult r = view.Read(static_cast<uint32_t>(i), out.data(), &n, &f);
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

// key's value in dir's readers.dat, or "(none)".
inline std::string CopyValueIn(const std::string& dir, const std::string& key) {
    std::vector<uint8_t> copy = ReadBytes(dir + "\\readers.dat");
    if (copy.size() != tavix::environment::kFileSize)
        return "(none)";
    std::string value;
    return FindIn(View(copy.data()), key, &value) == ReadResult::kOk ? value : "(none)";
}

}  // namespace envtest
