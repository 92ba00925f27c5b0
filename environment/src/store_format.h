// Layout of store.dat and the operations on a mapped view of it. Nothing here
// calls the system: store_file.cpp opens, maps, locks and flushes.
//
//   header  (one page)     magic, format, geometry, checksum, kept twice (at
//                          0 and kHeaderCopyOffset); never changes
//   entries ENV_MAX_KEYS   open-addressing hash table of keys, 144 bytes each
//   slots   2 per entry    the value's current copy and its spare
//
// An entry's state word says which slot is current. A writer fills the spare
// slot and then stores the new state in one aligned 32-bit write, so a
// reader or a crash sees the old value or the new one, never a mixture.
//
// An entry is free only when both its state and its key length are zero; a
// probe for a key stops there. A removed key keeps its state and drops its
// key length to zero: the entry stays "dead", so the probe chains through it
// hold, and a later new key may take it. A new key is published by its state
// first and its key length last, so an unfinished insert leaves a dead entry
// and a free-looking entry with a key in it can only be damage. Before a
// writer fills a slot of a free entry, it marks the entry dead, so a free
// entry with a sound value in a slot can only be damage too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "environment.h"

namespace tavix::environment {

constexpr uint32_t kFormat = 1;
constexpr uint32_t kKeyField = ENV_MAX_KEY + 1;
constexpr uint32_t kHeaderSize = 4096;
// The header's second copy, in the same page: stores made before the copy
// existed have zeros there.
constexpr uint32_t kHeaderCopyOffset = 2048;
// A count of the entries freed while readers may be probing, in the header
// page between the copies, raised before each is freed: a probe that found
// nothing looks again when it changed meanwhile, since a freed entry cuts
// the probe chains through it. Only the readers' copy frees entries of a
// table in use, so in store.dat it stays zero.
constexpr uint32_t kFreesOffset = 1536;

struct Header {
    char magic[8];
    uint32_t format;
    uint32_t header_size;
    uint32_t max_keys;
    uint32_t key_field;
    uint32_t max_value;
    uint32_t entry_size;
    uint32_t slot_size;
    uint32_t file_size;
    uint32_t crc;  // of everything above
};

// state: 0 = never used; else bits 2..31 version (never 0), bit 1 lost, bit
// 0 slot. key_len 0 with a state: a dead entry (removed, or a damaged key
// dropped); its key fields are rewritten only when a new key takes it.
struct Entry {
    uint32_t state;
    uint32_t key_hash;
    uint32_t key_len;
    uint32_t key_crc;  // of key_len and the key's bytes
    char key[kKeyField];
};

struct Slot {
    uint32_t version;
    uint32_t length;
    uint32_t crc;    // of the entry's index, version, length, data and flags
    uint32_t flags;  // kOpenKey, else 0 (stores made before flags have 0)
    uint8_t data[ENV_MAX_VALUE];
};

constexpr uint32_t kEntriesOffset = kHeaderSize;
constexpr uint32_t kSlotsOffset = kEntriesOffset + ENV_MAX_KEYS * sizeof(Entry);
constexpr uint32_t kFileSize = kSlotsOffset + 2 * ENV_MAX_KEYS * sizeof(Slot);

static_assert(sizeof(Header) <= kHeaderSize, "header fits its page");
static_assert(kFreesOffset >= sizeof(Header) && kFreesOffset + 4 <= kHeaderCopyOffset, "between the copies");
static_assert(sizeof(Entry) % 4 == 0 && sizeof(Slot) % 4 == 0, "state words stay aligned");

constexpr uint32_t kLost = 2;
constexpr uint32_t StateVersion(uint32_t s) { return s >> 2; }
constexpr uint32_t StateSlot(uint32_t s) { return s & 1; }
constexpr bool StateLost(uint32_t s) { return (s & kLost) != 0; }
constexpr uint32_t MakeState(uint32_t version, uint32_t slot, bool lost) {
    return (version << 2) | (lost ? kLost : 0) | slot;
}
// Versions wrap within 30 bits and skip 0, so a used state is never 0.
constexpr uint32_t NextVersion(uint32_t v) {
    uint32_t n = (v + 1) & 0x3FFFFFFF;
    return n ? n : 1;
}

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
// Fills a header page (kHeaderSize bytes) for a fresh store of this layout.
void InitHeaderPage(void* page);
uint32_t KeyHash(const char* key, uint32_t len);
uint32_t KeyCrc(const char* key, uint32_t len);

// A key as the operations carry it, checked and hashed once.
struct Key {
    const char* text;
    uint32_t len;
    uint32_t hash;
};
// False for a null or empty key, or one longer than ENV_MAX_KEY.
bool MakeKey(const char* text, Key* key);
// Slot flags. kOpenKey: every account may write the key; its value lives in
// the store of opened keys, and this slot holds none.
constexpr uint32_t kOpenKey = 1;

// Without flags, the checksum is what stores made before flags computed.
uint32_t ValueCrc(uint32_t index, uint32_t version, const void* data, uint32_t len, uint32_t flags = 0);

// kOk: both copies sound. kUpgrade: the first sound, the second never
// written (a store made before there were two). kDamaged: a copy is bad; the
// file still has this layout's size, so the header is rewritten from the
// layout and every entry stands or falls by its own checksums. kForeign: a
// sound header of another layout, a newer store's, left alone.
enum class HeaderCheck { kOk, kUpgrade, kDamaged, kForeign };

enum class ReadResult { kOk, kLost, kCorrupt, kBusy, kFree };

// kBadState: a free-looking state under a key. kOrphan: a free entry lies
// between the key's home and the key, so probes would stop short of it.
// kVanished: a free entry with a sound value in a slot: the entry was wiped
// (a writer marks an entry used before it fills a slot of it).
enum class EntryCheck { kFree, kOk, kDead, kLost, kBadKey, kBadState, kBadValue, kOrphan, kVanished };

inline bool IsDamage(EntryCheck c) {
    return c == EntryCheck::kBadKey || c == EntryCheck::kBadState || c == EntryCheck::kBadValue ||
           c == EntryCheck::kOrphan || c == EntryCheck::kVanished;
}

class View {
public:
    explicit View(void* base = nullptr) : base_(static_cast<uint8_t*>(base)) {}

    uint8_t* base() const { return base_; }
    Header* header() const { return reinterpret_cast<Header*>(base_); }
    Entry* entry(uint32_t i) const { return reinterpret_cast<Entry*>(base_ + kEntriesOffset) + i; }
    Slot* slot(uint32_t i, uint32_t s) const { return reinterpret_cast<Slot*>(base_ + kSlotsOffset) + (2 * i + s); }

    HeaderCheck CheckHeader() const;
    // Writes both copies of this layout's header; entries stay as they are.
    void WriteHeader() const;
    // Before a store made with one header copy is used: an insert of that
    // version that died between its key and its state left a free-looking
    // entry with a key; such an entry never held a value and is cleared.
    void ClearUnfinishedInserts() const;

    bool IsFree(uint32_t i) const;
    // A slot of entry i holds a value that passes its checksum.
    bool HoldsValue(uint32_t i) const;
    // A key is stored in entry i (its value may still be lost).
    bool IsLive(uint32_t i) const;

    // Index of the entry holding key, or -1 when there is none. Readers that
    // take no lock call Lookup, which copes with entries freed meanwhile.
    int Find(const char* key, uint32_t len, uint32_t hash) const;
    int Find(const Key& key) const { return Find(key.text, key.len, key.hash); }
    // For writers (under the lock): the entry holding key, else the free entry
    // where it goes (*found false), or -1 when the table is full.
    int FindForWrite(const char* key, uint32_t len, uint32_t hash, bool* found) const;

    // Copies entry i's current value into out (ENV_MAX_VALUE bytes) and checks
    // it: the value is delivered only when its checksum holds and its state
    // did not change during the copy.
    ReadResult Read(uint32_t i, void* out, uint32_t* len, uint32_t* flags = nullptr) const;
    // Finds key and reads its value as Read does, as one step for readers
    // that take no lock: should its entry be freed, or taken by another key,
    // between the two, the key is looked up again, so that a reader never
    // gets another key's value nor misses a key that moved.
    ReadResult Lookup(const Key& key, void* out, uint32_t* len, uint32_t* flags = nullptr) const;
    // Entry i's current value carries flag, and passes the checks Read makes
    // (a value without the flag is not copied).
    bool HasFlag(uint32_t i, uint32_t flag) const;

    EntryCheck Check(uint32_t i) const;
    // Makes a damaged entry harmless, costing no other key: a bad value or
    // state reads as lost, a bad key is dropped (the entry stays dead so that
    // the probe chains through it still hold), and the free entries that cut
    // an orphan off its home become dead entries, which probes pass.
    void Fix(uint32_t i, EntryCheck c) const;

    // Writer, under the lock: fills the spare slot of entry i (and its key,
    // when the entry is new) and returns the state that publishes it.
    uint32_t Prepare(uint32_t i, bool found, const char* key, uint32_t key_len, uint32_t hash, const void* data,
                     uint32_t len, uint32_t flags = 0) const;
    // Makes the prepared value current: the state, and for a new key its
    // length after it.
    void Publish(uint32_t i, bool found, uint32_t key_len, uint32_t state) const;
    // Writer, under the lock: entry i's key is gone, in one aligned store.
    void Remove(uint32_t i) const;
    // Copies the key of a live entry i into key (kKeyField bytes, terminated);
    // false for an entry that holds no sound key.
    bool KeyAt(uint32_t i, char* key) const;

    // Makes entry i say what entry i of from says (free, dead, lost, or a
    // key with its value and flags), with versions of this view's own, in
    // the order a writer keeps: a reader sees the entry's old content or its
    // new one. from does not change meanwhile (its writers' lock is held).
    // The two views index the same keys alike, so a table whose every entry
    // follows from's finds what from finds. True when the entry changed.
    bool Follow(const View& from, uint32_t i) const;
    // Following from in entry i puts a key there, or changes its value,
    // and takes no key away: a caller that follows these entries first
    // never leaves a reader without a key that moved to another entry.
    bool FollowOnlyAdds(const View& from, uint32_t i) const;
    // Every entry follows from's: keys first put in where they go, then
    // changed and taken away, then entries freed, so that a key that moved
    // is found at one place or the other throughout and no entry is freed
    // while a key beyond it is still wanted. True when any entry changed.
    bool FollowAll(const View& from) const;

private:
    bool Matches(const Entry* e, const char* key, uint32_t len, uint32_t hash) const;
    // Read, which with a key also checks that entry i still holds it; when it
    // no longer does, *moved is set and nothing is delivered.
    ReadResult ReadAs(uint32_t i, const Key* key, bool* moved, void* out, uint32_t* len, uint32_t* flags) const;
    uint32_t* frees() const { return reinterpret_cast<uint32_t*>(base_ + kFreesOffset); }
    uint8_t* base_;
};

}  // namespace tavix::environment
