/*
 * Computes the checksums and hashes of the store layout and implements View's operations on a
 * mapped store, whose memory other processes may change at any moment. Readers take no lock:
 * Lookup probes with Find and copies with ReadAs, which rereads the entry's state after the copy
 * and retries when it moved. Writers hold the lock and call FindForWrite, then Prepare to fill the
 * spare slot, then Publish to switch the state. Repair runs Check on an entry and passes the
 * result to Fix. FollowAll makes one view mirror another in three passes, so that concurrent
 * readers of the copy always find each key.
 */
#include "store_format.h"

#include <string.h>

namespace tavix::environment {
namespace {

// A lookup table for the byte-at-a-time reflected CRC-32, one word per byte value, built at
// compile time because the constructor is constexpr.
struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrcTable;

// Another process may change these words at any time.
inline uint32_t LoadAcquire(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline uint32_t LoadRelaxed(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

// The fields a header of this build holds, checksum aside.
Header ExpectedHeader() {
    // Zeroed first because CheckCopy compares whole headers byte for byte, so fields and padding
    // not set below must be zero in every build.
    Header h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, "TavixEnv", 8);
    h.format = kFormat;
    h.header_size = kHeaderSize;
    h.max_keys = ENV_MAX_KEYS;
    h.key_field = kKeyField;
    h.max_value = ENV_MAX_VALUE;
    h.entry_size = sizeof(Entry);
    h.slot_size = sizeof(Slot);
    h.file_size = kFileSize;
    // The checksum covers every byte before the crc field.
    h.crc = Crc32(&h, offsetof(Header, crc));
    return h;
}

}  // namespace

// Inverting on entry and exit lets a result be passed back as crc to continue over more bytes, as
// KeyCrc and ValueCrc do: Crc32(b, n, Crc32(a, m)) equals the checksum of a followed by b.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    while (size--)
        crc = kCrcTable.t[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t KeyHash(const char* key, uint32_t len) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (uint32_t i = 0; i < len; ++i)
        h = (h ^ static_cast<uint8_t>(key[i])) * 16777619u;
    return h;
}

// The length's four bytes go in first, so the same bytes under another key_len give another
// checksum.
uint32_t KeyCrc(const char* key, uint32_t len) { return Crc32(key, len, Crc32(&len, sizeof len)); }

bool MakeKey(const char* text, Key* key) {
    if (!text)
        return false;
    key->text = text;
    // Capped at kKeyField: a text with no terminator in that many bytes gets len kKeyField, one
    // more than ENV_MAX_KEY, and is refused. key is filled even when false is returned.
    key->len = static_cast<uint32_t>(strnlen(text, kKeyField));
    key->hash = KeyHash(text, key->len);
    return key->len >= 1 && key->len <= ENV_MAX_KEY;
}

// Index and version are checksummed with the data, so a sound slot only passes in its own entry
// and under the version it was written with.
uint32_t ValueCrc(uint32_t index, uint32_t version, const void* data, uint32_t len, uint32_t flags) {
    const uint32_t head[3] = {index, version, len};
    const uint32_t crc = Crc32(data, len, Crc32(head, sizeof head));
    return flags ? Crc32(&flags, sizeof flags, crc) : crc;
}

namespace {

enum class CopyCheck { kOk, kZero, kBad, kForeign };

// Checks in order: all zeros means a copy never written, then a bad magic or checksum is damage,
// and only a sound header that still differs from this layout's (crc included) counts as foreign.
CopyCheck CheckCopy(const uint8_t* p, const Header& want) {
    Header h;
    memcpy(&h, p, sizeof h);
    static const Header kZeros = {};
    if (memcmp(&h, &kZeros, sizeof h) == 0)
        return CopyCheck::kZero;
    if (memcmp(h.magic, want.magic, sizeof want.magic) != 0)
        return CopyCheck::kBad;
    if (Crc32(&h, offsetof(Header, crc)) != h.crc)
        return CopyCheck::kBad;
    // A sound header of another layout belongs to another version of the store.
    if (memcmp(&h, &want, sizeof want) != 0)
        return CopyCheck::kForeign;
    return CopyCheck::kOk;
}

}  // namespace

// Foreign in either copy outranks everything. First sound and second bad gives kDamaged, and so
// does first zero and second sound: only a sound first copy with a zero second is an upgrade.
HeaderCheck View::CheckHeader() const {
    const Header want = ExpectedHeader();
    const CopyCheck first = CheckCopy(base_, want);
    const CopyCheck second = CheckCopy(base_ + kHeaderCopyOffset, want);
    if (first == CopyCheck::kForeign || second == CopyCheck::kForeign)
        return HeaderCheck::kForeign;
    if (first == CopyCheck::kOk && second == CopyCheck::kOk)
        return HeaderCheck::kOk;
    if (first == CopyCheck::kOk && second == CopyCheck::kZero)
        return HeaderCheck::kUpgrade;
    return HeaderCheck::kDamaged;
}

// The whole page is zeroed, so the frees counter at kFreesOffset starts at 0.
void InitHeaderPage(void* page) {
    memset(page, 0, kHeaderSize);
    const Header h = ExpectedHeader();
    memcpy(page, &h, sizeof h);
    memcpy(static_cast<uint8_t*>(page) + kHeaderCopyOffset, &h, sizeof h);
}

void View::WriteHeader() const { InitHeaderPage(base_); }

// An entry with state 0 and a key length is neither free nor live; both slot versions are zeroed
// too, so HoldsValue finds nothing there and Check later calls the entry free rather than
// kVanished.
void View::ClearUnfinishedInserts() const {
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        Entry* e = entry(i);
        if (e->state != 0 || e->key_len == 0)
            continue;
        memset(e, 0, sizeof *e);
        slot(i, 0)->version = 0;
        slot(i, 1)->version = 0;
    }
}

// The length is checked before the checksum so that reading data stays within the slot; version 0
// means a slot never written, since NextVersion never gives 0.
bool View::HoldsValue(uint32_t i) const {
    for (uint32_t s = 0; s < 2; ++s) {
        const Slot* sl = slot(i, s);
        const uint32_t version = LoadRelaxed(&sl->version);
        const uint32_t n = LoadRelaxed(&sl->length);
        if (version != 0 && n <= ENV_MAX_VALUE &&
            LoadRelaxed(&sl->crc) == ValueCrc(i, version, sl->data, n, LoadRelaxed(&sl->flags)))
            return true;
    }
    return false;
}

// A dead entry (state set, key_len 0) is neither free nor live, and neither is a state-0 entry
// with a key length.
bool View::IsFree(uint32_t i) const {
    const Entry* e = entry(i);
    return LoadAcquire(&e->state) == 0 && LoadAcquire(&e->key_len) == 0;
}

bool View::IsLive(uint32_t i) const {
    const Entry* e = entry(i);
    return LoadAcquire(&e->state) != 0 && LoadAcquire(&e->key_len) != 0;
}

// key_len is loaded with acquire first so the key bytes are read after it; the hash is compared
// before the bytes as a cheap filter.
bool View::Matches(const Entry* e, const char* key, uint32_t len, uint32_t hash) const {
    return LoadAcquire(&e->key_len) == len && e->key_hash == hash && memcmp(e->key, key, len) == 0;
}

// Linear probing from the key's home, passing dead and other keys' entries and stopping at the
// first free one, since an insert never goes beyond a free entry.
int View::Find(const char* key, uint32_t len, uint32_t hash) const {
    uint32_t i = hash % ENV_MAX_KEYS;
    for (uint32_t n = 0; n < ENV_MAX_KEYS; ++n, i = (i + 1) % ENV_MAX_KEYS) {
        const Entry* e = entry(i);
        if (Matches(e, key, len, hash))
            return static_cast<int>(i);
        if (IsFree(i))
            return -1;
    }
    return -1;
}

// The first dead entry is remembered but probing goes on to a match or a free entry, so a key
// stored further along is not inserted twice. Example: home 5 dead, 6 another key, 7 free gives 5
// with *found false.
int View::FindForWrite(const char* key, uint32_t len, uint32_t hash, bool* found) const {
    uint32_t i = hash % ENV_MAX_KEYS;
    int reusable = -1;
    *found = false;
    for (uint32_t n = 0; n < ENV_MAX_KEYS; ++n, i = (i + 1) % ENV_MAX_KEYS) {
        const Entry* e = entry(i);
        if (IsFree(i))
            return reusable >= 0 ? reusable : static_cast<int>(i);
        // Not free, so a zero key length here means a dead entry.
        if (LoadAcquire(&e->key_len) == 0) {
            if (reusable < 0)
                reusable = static_cast<int>(i);
            continue;
        }
        if (Matches(e, key, len, hash)) {
            *found = true;
            return static_cast<int>(i);
        }
    }
    return reusable;
}

ReadResult View::Read(uint32_t i, void* out, uint32_t* len, uint32_t* flags) const {
    bool moved = false;
    return ReadAs(i, nullptr, &moved, out, len, flags);
}

ReadResult View::Lookup(const Key& key, void* out, uint32_t* len, uint32_t* flags) const {
    // Each retry means a writer freed or reused the entry meanwhile; as with
    // Read's own retries, a handful is plenty.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Read before probing: a miss counts only if no entry was freed during the probe, since a
        // freed entry could have cut the chain to the key.
        const uint32_t frees_before = LoadAcquire(frees());
        const int i = Find(key);
        if (i < 0) {
            // Orders the probe's loads before the counter is read again.
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (LoadRelaxed(frees()) == frees_before)
                return ReadResult::kFree;
            continue;
        }
        bool moved = false;
        const ReadResult r = ReadAs(static_cast<uint32_t>(i), &key, &moved, out, len, flags);
        if (!moved)
            return r;
    }
    return ReadResult::kBusy;
}

ReadResult View::ReadAs(uint32_t i, const Key* key, bool* moved, void* out, uint32_t* len, uint32_t* flags) const {
    const Entry* e = entry(i);
    // A retry is needed only when a write lands during the copy; writes take a
    // disk flush each, so a handful of attempts is plenty.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The state is read before the slot and again after the copy; a change means a write
        // landed in between, and the copy is retried.
        const uint32_t s = LoadAcquire(&e->state);
        if (s == 0) {
            *moved = key != nullptr;
            return ReadResult::kFree;
        }
        if (StateLost(s)) {
            *moved = key && !Matches(e, key->text, key->len, key->hash);
            return *moved ? ReadResult::kFree : ReadResult::kLost;
        }
        const Slot* sl = slot(i, StateSlot(s));
        const uint32_t version = LoadRelaxed(&sl->version);
        const uint32_t n = LoadRelaxed(&sl->length);
        const uint32_t crc = LoadRelaxed(&sl->crc);
        const uint32_t f = LoadRelaxed(&sl->flags);
        // An oversized length skips the copy but is still caught as kCorrupt below once the state
        // proves stable.
        if (n <= ENV_MAX_VALUE)
            memcpy(out, sl->data, n);
        // Checked before the state is read again: a key that another took
        // since shows as a length of zero or another key, and the value read
        // is then the other key's.
        const bool still_the_key = !key || Matches(e, key->text, key->len, key->hash);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (LoadRelaxed(&e->state) != s)
            continue;
        if (!still_the_key) {
            *moved = true;
            return ReadResult::kFree;
        }
        // Writers never touch the current slot, so a mismatch now is damage.
        if (n > ENV_MAX_VALUE || version != StateVersion(s) || crc != ValueCrc(i, version, out, n, f))
            return ReadResult::kCorrupt;
        *len = n;
        if (flags)
            *flags = f;
        return ReadResult::kOk;
    }
    return ReadResult::kBusy;
}

bool View::HasFlag(uint32_t i, uint32_t flag) const {
    // Without the flag in the current slot, as Read would find it, there is
    // nothing to copy.
    const Entry* e = entry(i);
    const uint32_t s = LoadAcquire(&e->state);
    if (s == 0 || StateLost(s))
        return false;
    // A cheap peek at the current slot's flags: without the flag and with the state unchanged, the
    // full copy is skipped; otherwise Read decides with its checks.
    const uint32_t peeked = LoadRelaxed(&slot(i, StateSlot(s))->flags);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (!(peeked & flag) && LoadRelaxed(&e->state) == s)
        return false;
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0, f = 0;
    return Read(i, value, &n, &f) == ReadResult::kOk && (f & flag);
}

// The checks run from cheapest to dearest: free or dead first, then the key's bounds, NUL bytes,
// checksum and hash, then the version, the probe chain, and last the value itself.
EntryCheck View::Check(uint32_t i) const {
    const Entry* e = entry(i);
    const uint32_t s = LoadAcquire(&e->state);
    const uint32_t klen = LoadAcquire(&e->key_len);
    if (s == 0 && klen == 0)
        return HoldsValue(i) ? EntryCheck::kVanished : EntryCheck::kFree;
    if (klen == 0)
        return EntryCheck::kDead;
    if (klen > ENV_MAX_KEY || memchr(e->key, 0, klen) != nullptr || KeyCrc(e->key, klen) != e->key_crc ||
        KeyHash(e->key, klen) != e->key_hash)
        return EntryCheck::kBadKey;
    if (StateVersion(s) == 0)
        return EntryCheck::kBadState;
    // Walks from the key's home up to i; a free entry on the way would stop Find short. Example:
    // home 10, key at 12, entry 11 free gives kOrphan.
    for (uint32_t j = e->key_hash % ENV_MAX_KEYS; j != i; j = (j + 1) % ENV_MAX_KEYS)
        if (IsFree(j))
            return EntryCheck::kOrphan;
    if (StateLost(s))
        return EntryCheck::kLost;
    uint8_t value[ENV_MAX_VALUE];
    uint32_t len = 0;
    switch (Read(i, value, &len)) {
    case ReadResult::kCorrupt: return EntryCheck::kBadValue;
    case ReadResult::kLost: return EntryCheck::kLost;
    default: return EntryCheck::kOk;  // kBusy: a writer is at it, and checks it itself
    }
}

void View::Fix(uint32_t i, EntryCheck c) const {
    Entry* e = entry(i);
    const uint32_t s = LoadAcquire(&e->state);
    // Version 1 stands in for a zero version so that the lost state stored below is never 0.
    const uint32_t version = StateVersion(s) ? StateVersion(s) : 1;
    const uint32_t lost = MakeState(version, StateSlot(s), true);
    switch (c) {
    case EntryCheck::kBadKey:
        __atomic_store_n(&e->key_len, 0u, __ATOMIC_RELEASE);
        // A bad key under state 0 would otherwise leave the entry free; a lost state makes it dead
        // so probe chains through it hold.
        if (s == 0)
            __atomic_store_n(&e->state, lost, __ATOMIC_RELEASE);
        break;
    case EntryCheck::kBadState:
    case EntryCheck::kBadValue:
    case EntryCheck::kVanished:  // its key is unknown: the entry stays dead
        __atomic_store_n(&e->state, lost, __ATOMIC_RELEASE);
        break;
    case EntryCheck::kOrphan:
        for (uint32_t j = e->key_hash % ENV_MAX_KEYS; j != i; j = (j + 1) % ENV_MAX_KEYS)
            if (IsFree(j))
                __atomic_store_n(&entry(j)->state, MakeState(1, 0, true), __ATOMIC_RELEASE);
        break;
    default: break;
    }
}

uint32_t View::Prepare(uint32_t i, bool found, const char* key, uint32_t key_len, uint32_t hash, const void* data,
                       uint32_t len, uint32_t flags) const {
    Entry* e = entry(i);
    uint32_t s = LoadAcquire(&e->state);
    // Example: s = 0 becomes MakeState(1, 1, true) = 7, so version is 1, the spare is slot 0, next
    // is 2, and the returned state is MakeState(2, 0, false) = 8.
    if (s == 0) {
        // Marked dead before its slot holds a value (see kVanished).
        s = MakeState(1, 1, true);
        __atomic_store_n(&e->state, s, __ATOMIC_RELEASE);
    }
    const uint32_t version = StateVersion(s);
    const uint32_t spare = 1 - StateSlot(s);
    if (!found) {
        // A free or dead entry: with its key length at zero, no reader looks at
        // its key while it changes.
        memset(e->key, 0, kKeyField);
        memcpy(e->key, key, key_len);
        e->key_hash = hash;
        e->key_crc = KeyCrc(key, key_len);
    }
    const uint32_t next = NextVersion(version);
    Slot* sl = slot(i, spare);
    sl->version = next;
    sl->length = len;
    sl->flags = flags;
    if (len)
        memcpy(sl->data, data, len);
    // The checksum uses index i and next, so it passes only once the published state names version
    // next; the returned state has no lost bit, so a write clears a lost value.
    sl->crc = ValueCrc(i, next, data, len, flags);
    return MakeState(next, spare, false);
}

void View::Publish(uint32_t i, bool found, uint32_t key_len, uint32_t state) const {
    Entry* e = entry(i);
    __atomic_store_n(&e->state, state, __ATOMIC_RELEASE);
    // A known key keeps its key_len, so only the state changes.
    if (!found)
        __atomic_store_n(&e->key_len, key_len, __ATOMIC_RELEASE);
}

// The state is left as it is, so the entry becomes dead, not free.
void View::Remove(uint32_t i) const { __atomic_store_n(&entry(i)->key_len, 0u, __ATOMIC_RELEASE); }

// key must hold kKeyField bytes. After the copy, an unchanged key length and a matching key
// checksum show the copy was not torn by a writer taking the entry.
bool View::KeyAt(uint32_t i, char* key) const {
    const Entry* e = entry(i);
    const uint32_t klen = LoadAcquire(&e->key_len);
    if (LoadAcquire(&e->state) == 0 || klen == 0 || klen > ENV_MAX_KEY)
        return false;
    memcpy(key, e->key, klen);
    key[klen] = 0;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return LoadAcquire(&e->key_len) == klen && memchr(key, 0, klen) == nullptr && KeyCrc(key, klen) == e->key_crc;
}

bool View::Follow(const View& from, uint32_t i) const {
    Entry* e = entry(i);
    const uint32_t want_state = LoadAcquire(&from.entry(i)->state);
    char key[kKeyField];
    const bool want_key = from.KeyAt(i, key);
    const uint32_t have_state = LoadAcquire(&e->state);
    const uint32_t have_len = LoadAcquire(&e->key_len);
    // The source entry is free; a source entry that is not free but yields no sound key falls to
    // the dead case below.
    if (!want_key && (want_state == 0 && LoadAcquire(&from.entry(i)->key_len) == 0)) {
        // Free: the key goes before the state, and no slot keeps a value a
        // check would take for a wiped entry's.
        if (have_state == 0 && have_len == 0 && !HoldsValue(i))
            return false;
        // Counted first: a reader that sees the entry free sees the count
        // changed too.
        __atomic_store_n(frees(), LoadRelaxed(frees()) + 1, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        __atomic_store_n(&e->key_len, 0u, __ATOMIC_RELEASE);
        __atomic_store_n(&e->state, 0u, __ATOMIC_RELEASE);
        // Both versions zeroed so that HoldsValue finds nothing and Check does not report
        // kVanished.
        slot(i, 0)->version = 0;
        slot(i, 1)->version = 0;
        return true;
    }
    // Dead before anything else changes: never free on the way, which would
    // cut the probe chains through it.
    auto make_dead = [&] {
        if (have_state == 0)
            __atomic_store_n(&e->state, MakeState(1, 0, true), __ATOMIC_RELEASE);
        if (have_len)
            Remove(i);
    };
    if (!want_key) {  // dead: probes pass it
        if (have_state != 0 && have_len == 0)
            return false;
        make_dead();
        return true;
    }
    // KeyAt terminated the key, so strlen gives its length; the hash comes from the source entry,
    // which indexes keys alike.
    const uint32_t len = static_cast<uint32_t>(strlen(key));
    const uint32_t hash = from.entry(i)->key_hash;
    uint8_t value[ENV_MAX_VALUE];
    uint32_t n = 0, flags = 0;
    // A value the source cannot deliver (lost, or damage not yet repaired)
    // is lost here too.
    const bool lost = from.Read(i, value, &n, &flags) != ReadResult::kOk;
    // The key checksum is compared as well, so a damaged key here is not taken for the source's.
    const bool same_key = have_state != 0 && Matches(e, key, len, hash) && e->key_crc == KeyCrc(key, len);
    if (same_key) {
        uint8_t had[ENV_MAX_VALUE];
        uint32_t had_n = 0, had_flags = 0;
        const ReadResult r = Read(i, had, &had_n, &had_flags);
        // Nothing to do when this entry already reads as lost for a lost source, or already holds
        // the same value and flags.
        if (lost ? r == ReadResult::kLost
                 : r == ReadResult::kOk && had_n == n && had_flags == flags && memcmp(had, value, n) == 0)
            return false;
        if (lost) {
            __atomic_store_n(&e->state, have_state | kLost, __ATOMIC_RELEASE);
            return true;
        }
    } else {
        make_dead();  // another key's, or damage: dead before it takes this one
    }
    // A lost source is written as an empty value with the lost bit set in the published state.
    const uint32_t state = Prepare(i, same_key, key, len, hash, value, lost ? 0 : n, lost ? 0 : flags);
    Publish(i, same_key, len, lost ? state | kLost : state);
    return true;
}

bool View::FollowOnlyAdds(const View& from, uint32_t i) const {
    char want[kKeyField], have[kKeyField];
    if (!from.KeyAt(i, want))
        return false;
    // True when the source holds a sound key and this entry is not live or holds that same key.
    return !IsLive(i) || (KeyAt(i, have) && strcmp(want, have) == 0);
}

bool View::FollowAll(const View& from) const {
    bool any = false;
    for (int pass = 0; pass < 3; ++pass)
        for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
            if ((pass == 0 && FollowOnlyAdds(from, i)) || (pass == 1 && !from.IsFree(i)) || pass == 2)
                any = Follow(from, i) || any;
    return any;
}

}  // namespace tavix::environment
