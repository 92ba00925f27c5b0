// Keys opened to every account. store.dat marks a key opened (kOpenKey, set
// only by those who may write it); the key's value then lives in the store
// of opened keys, open.dat, which every account may write. open.dat is
// mapped when first needed.
#pragma once

#include "store_file.h"

namespace tavix::environment {

// main holds key with kOpenKey. No lock: a writer checks again under it.
bool IsOpenKey(const StoreFile& main, const Key& key);

// ChangeOpenKey's answer when the key was closed meanwhile: no result of the
// API, so the caller goes back to the main store.
constexpr int kKeyClosed = 1001;

// A write or removal (data null, length 0, remove true) of an opened key.
int ChangeOpenKey(const StoreFile& main, const Key& key, const void* data, uint32_t length, bool remove);

// An opened key's value, delivered as EnvRead delivers.
int ReadOpenKey(const StoreFile& main, const Key& key, void* buffer, unsigned int* length);

// EnvSetKeyOpen for a process that may write main.
int SetKeyOpen(StoreFile& main, const Key& key, bool open);

// EnvInspect's look at open.dat in folder, changing nothing: ENV_OK,
// ENV_NOT_FOUND, ENV_CORRUPT (another layout, size or a failed checksum) or
// ENV_FAILED.
int InspectOpenStore(const char* folder);

}  // namespace tavix::environment
