// The store on disk: where it lives, what outlives a process, and what
// happens to a damaged file. Each test uses store folders of its own through
// child processes, so that this process never maps a file the test damages.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_codes.h"
#include "environment.h"
#include "pattern.h"
#include "store_fixture.h"
#include "store_format.h"
#include "store_support.h"

using namespace envtest;
using tcs_test::FileExists;
using tcs_test::Lines;
using tcs_test::ReadFileText;

namespace {

// Each constant is the child's exit code for one result of the API, as RunChildIn returns it.
const int kStored = ResultCode(ENV_OK);
const int kMissing = ResultCode(ENV_NOT_FOUND);
const int kCorrupt = ResultCode(ENV_CORRUPT);
const int kRepaired = ResultCode(ENV_REPAIRED);
const int kCannotOpen = ResultCode(ENV_FAILED);

// These build command lines for the child program; the text is the value to write, or the value
// the check expects.
std::string Put(const std::string& key, const std::string& text) { return "put " + key + " " + text; }
std::string Check(const std::string& key, const std::string& text) { return "check " + key + " " + text; }

TEST(StoreFileTest, ValuesOutliveTheProcessesThatWroteThem) {
    const std::string dir = FreshDir("persist");
    EXPECT_EQ(RunChildIn(dir, Put("Persist.Key", "hello")), kStored);
    EXPECT_TRUE(PathExists(dir + "\\store.dat"));
    EXPECT_EQ(RunChildIn(dir, Check("Persist.Key", "hello")), kStored);
    EXPECT_EQ(RunChildIn(dir, Put("Persist.Key", "world")), kStored);
    EXPECT_EQ(RunChildIn(dir, Check("Persist.Key", "world")), kStored);
    EXPECT_EQ(RunChildIn(dir, "open"), kStored) << "a sound store needs no repair";
    EXPECT_TRUE(CorruptCopies(dir).empty());
}

TEST(StoreFileTest, TheVariableMovesTheStoreAndMissingFoldersAreMade) {
    const std::string a = FreshDir("moved-a");
    // b lies two folders below a fresh folder that does not exist yet, so the put must make every
    // missing folder.
    const std::string b = FreshDir("moved-b") + "\\deeper\\still";
    EXPECT_EQ(RunChildIn(a, Put("Moved.Key", "in-a")), kStored);
    EXPECT_EQ(RunChildIn(b, Check("Moved.Key", "in-a")), kMissing);
    EXPECT_EQ(RunChildIn(b, Put("Moved.Key", "in-b")), kStored);
    EXPECT_TRUE(PathExists(b + "\\store.dat"));
    EXPECT_EQ(RunChildIn(a, Check("Moved.Key", "in-a")), kStored);
    EXPECT_EQ(RunChildIn(b + "\\", Check("Moved.Key", "in-b")), kStored) << "a trailing backslash names the same store";
}

TEST(StoreFileTest, WithoutTheVariableTheStoreIsInCommonAppData) {
    char common[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common), S_OK);
    const std::string file = std::string(common) + "\\Tavix\\environment\\store.dat";
    const std::string key = "Location.Default." + std::to_string(GetCurrentProcessId());
    // With the variable removed, the children fall back to the common application data folder. The
    // key carries this process's id, so runs on one machine do not meet each other's values.
    ScopedEnv unset("TAVIX_ENVIRONMENT_DIR", nullptr);
    EXPECT_EQ(RunChild(Put(key, "here")), kStored);
    EXPECT_TRUE(PathExists(file)) << file;
    EXPECT_EQ(RunChild(Check(key, "here")), kStored);
}

TEST(StoreFileTest, AStoreThatCannotBeUsedFailsToOpen) {
    const std::string stores = ThisProgramDirectory() + "\\stores";
    CreateDirectoryA(stores.c_str(), nullptr);
    {
        SCOPED_TRACE("the folder is a file");
        const std::string file = stores + "\\not-a-folder";
        // A plain file stands where the store folder should be, so opening must fail rather than
        // make a folder there.
        tavix::UniqueHandle f(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(f);
        EXPECT_EQ(RunChildIn(file, "open"), kCannotOpen);
    }
    {
        SCOPED_TRACE("store.dat is a folder");
        const std::string dir = FreshDir("store-is-folder");
        CreateDirectoryA(dir.c_str(), nullptr);
        CreateDirectoryA((dir + "\\store.dat").c_str(), nullptr);
        EXPECT_EQ(RunChildIn(dir, "open"), kCannotOpen);
        RemoveDirectoryA((dir + "\\store.dat").c_str());
    }
    {
        SCOPED_TRACE("store.dat is held by another program");
        const std::string dir = FreshDir("held");
        ASSERT_EQ(RunChildIn(dir, Put("Held.Key", "v")), kStored);
        {
            // Opened with no sharing, the file cannot be opened by the child at all, so "open"
            // fails until this handle closes at the end of the block.
            tavix::UniqueHandle f(
                CreateFileA((dir + "\\store.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(f);
            EXPECT_EQ(RunChildIn(dir, "open"), kCannotOpen);
        }
        EXPECT_EQ(RunChildIn(dir, Check("Held.Key", "v")), kStored) << "usable again once released";
        {
            // Held by a reader that lets others read but not write: this process
            // can still read, and its writes fail at once.
            tavix::UniqueHandle f(CreateFileA((dir + "\\store.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(f);
            EXPECT_EQ(RunChildIn(dir, Check("Held.Key", "v")), kStored);
            EXPECT_EQ(RunChildIn(dir, Put("Held.Key", "w")), kCannotOpen);
        }
        EXPECT_EQ(RunChildIn(dir, Put("Held.Key", "w")), kStored);
    }
    {
        SCOPED_TRACE("the folder's path is too long");
        // A folder name of ENV_MAX_DIR characters makes the whole path longer than that limit.
        EXPECT_EQ(RunChildIn(stores + "\\" + std::string(ENV_MAX_DIR, 'x'), "open"), kCannotOpen);
    }
}

// The child's "fill" command carries out the whole check and exits with kOk when it passes.
TEST(StoreFileTest, AFullStoreRefusesNewKeysAndKeepsTheOld) { EXPECT_EQ(RunChildIn(FreshDir("full"), "fill"), kOk); }

// ---- damage ----------------------------------------------------------------

using tavix::environment::Entry;
using tavix::environment::kEntriesOffset;
using tavix::environment::kFileSize;
using tavix::environment::kHeaderCopyOffset;
using tavix::environment::kSlotsOffset;
using tavix::environment::Slot;

// Where a store of known values keeps each known key: the byte ranges of its
// entry and of its current value.
struct Range {
    // A half-open byte range [begin, end). Overlaps is true when the two ranges share a byte:
    // {100, 200} overlaps [199, 300) but not [200, 300).
    size_t begin, end;
    bool Overlaps(size_t b, size_t e) const { return begin < e && b < end; }
};
// Holds one range per known key found, in the order of KnownKeys, so index k names the same key in
// both lists; the damage test checks that every key was found.
struct Layout {
    std::vector<Range> entry, value;
};

// Scans every entry for each known key, comparing key_len and the key bytes. A key that is not
// found adds no range, which is why the caller checks the count.
Layout Locate(const std::vector<uint8_t>& b) {
    Layout at;
    for (const std::string& key : KnownKeys()) {
        for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
            const size_t off = kEntriesOffset + i * sizeof(Entry);
            Entry e;
            memcpy(&e, &b[off], sizeof e);
            if (e.key_len != key.size() || memcmp(e.key, key.data(), key.size()) != 0)
                continue;
            at.entry.push_back({off, off + sizeof(Entry)});
            // Each entry owns two slots, 2i and 2i + 1, and the low bit of its state picks the
            // current one. For example, entry 4 with an odd state keeps its value in slot 9.
            const size_t slot = kSlotsOffset + (2 * i + (e.state & 1)) * sizeof(Slot);
            // The value range covers the slot's bytes before data, plus as many data bytes as the
            // key's round-1 pattern value has.
            at.value.push_back({slot, slot + offsetof(Slot, data) + PatternValue(key, 1).size()});
            break;
        }
    }
    return at;
}

// The known keys whose ranges overlap [begin, end), as known-check takes them.
std::string Hit(const std::vector<Range>& ranges, size_t begin, size_t end) {
    std::string list;
    for (size_t k = 0; k < ranges.size(); ++k)
        if (ranges[k].Overlaps(begin, end))
            list += (list.empty() ? "" : ",") + std::to_string(k);
    return list;
}

struct Damage {
    std::string name;
    // Damages the bytes; returns the known keys the damage may cost.
    std::function<std::string(std::vector<uint8_t>&, const Layout&)> apply;
};

// Each damage is applied to a copy of the same pristine store. What it returns is the list of
// known keys it may cost; an empty list claims that no value may be lost.
std::vector<Damage> Damages() {
    std::vector<Damage> d;
    const struct {
        const char* name;
        size_t offset;
    } fields[] = {{"magic", 0},      {"format", 8},      {"header_size", 12}, {"max_keys", 16},  {"key_field", 20},
                  {"max_value", 24}, {"entry_size", 28}, {"slot_size", 32},   {"file_size", 36}, {"checksum", 40}};
    // Flips bit 0x10 in the first byte of each header field in turn. The header is also kept at
    // kHeaderCopyOffset, and none of these damages may cost a value.
    for (const auto& f : fields) {
        const size_t off = f.offset;
        d.push_back({std::string("a bit of the header's ") + f.name, [off](std::vector<uint8_t>& b, const Layout&) {
                         b[off] ^= 0x10;
                         return std::string();
                     }});
    }
    d.push_back({"a bit of the header's second copy", [](std::vector<uint8_t>& b, const Layout&) {
                     b[kHeaderCopyOffset + 8] ^= 0x01;
                     return std::string();
                 }});
    // Flipping a checksum bit in both header copies leaves no sound header at all, and still every
    // value must survive.
    d.push_back({"both header copies", [](std::vector<uint8_t>& b, const Layout&) {
                     b[40] ^= 0x01;
                     b[kHeaderCopyOffset + 40] ^= 0x01;
                     return std::string();
                 }});
    // Flips bit 0x04 of the tenth data byte of known key 3's current value, so only that value may
    // be lost.
    d.push_back({"a bit of one value", [](std::vector<uint8_t>& b, const Layout& at) {
                     b[at.value[3].begin + offsetof(Slot, data) + 9] ^= 0x04;
                     return std::string("3");
                 }});
    d.push_back({"one entry's state zeroed", [](std::vector<uint8_t>& b, const Layout& at) {
                     memset(&b[at.entry[5].begin + offsetof(Entry, state)], 0, 4);
                     return std::string("5");
                 }});
    d.push_back({"a bit of one entry's state", [](std::vector<uint8_t>& b, const Layout& at) {
                     b[at.entry[6].begin + offsetof(Entry, state)] ^= 0x04;
                     return std::string("6");
                 }});
    // Flips bit 0x20 of the third key byte of entry 8, the first of a colliding pair. Only key 8
    // may be lost, so the other key of the pair must still be found.
    d.push_back({"a bit of the key of the first of a colliding pair", [](std::vector<uint8_t>& b, const Layout& at) {
                     b[at.entry[8].begin + offsetof(Entry, key) + 2] ^= 0x20;
                     return std::string("8");
                 }});
    d.push_back({"the first of a colliding pair zeroed", [](std::vector<uint8_t>& b, const Layout& at) {
                     memset(&b[at.entry[8].begin], 0, sizeof(Entry));
                     return std::string("8");
                 }});
    d.push_back({"a zeroed page of keys", [](std::vector<uint8_t>& b, const Layout& at) {
                     // Rounds the entry of known key 1 down to its 4096-byte page (for example
                     // 0x3A10 becomes 0x3000), zeroes that page, and counts every known key whose
                     // entry lies in it as possibly lost.
                     const size_t page = at.entry[1].begin & ~size_t{4095};
                     memset(&b[page], 0, 4096);
                     return Hit(at.entry, page, page + 4096);
                 }});
    d.push_back({"a zeroed page of values", [](std::vector<uint8_t>& b, const Layout& at) {
                     // Does the same for the page holding known key 2's value, counting the values
                     // that overlap it.
                     const size_t page = at.value[2].begin & ~size_t{4095};
                     memset(&b[page], 0, 4096);
                     return Hit(at.value, page, page + 4096);
                 }});
    d.push_back({"the header's page zeroed", [](std::vector<uint8_t>& b, const Layout&) {
                     memset(&b[0], 0, 4096);
                     return std::string();
                 }});
    d.push_back({"cut short by a page", [](std::vector<uint8_t>& b, const Layout& at) {
                     // The file loses its last 4096 bytes; the values that reach into them may be
                     // lost.
                     b.resize(kFileSize - 4096);
                     return Hit(at.value, b.size(), kFileSize);
                 }});
    // Cuts the file 20 bytes into the value that starts lowest in it, so that value and any value
    // after it lie partly or wholly past the end.
    d.push_back({"cut inside the first value", [](std::vector<uint8_t>& b, const Layout& at) {
                     size_t first = 0;
                     for (size_t k = 1; k < at.value.size(); ++k)
                         if (at.value[k].begin < at.value[first].begin)
                             first = k;
                     b.resize(at.value[first].begin + 20);
                     return Hit(at.value, b.size(), kFileSize);
                 }});
    // One byte short and 100 bytes appended cost nothing, since only the file's size is wrong.
    d.push_back({"one byte short", [](std::vector<uint8_t>& b, const Layout&) {
                     b.pop_back();
                     return std::string();
                 }});
    d.push_back({"garbage appended", [](std::vector<uint8_t>& b, const Layout&) {
                     b.insert(b.end(), 100, 0x5A);
                     return std::string();
                 }});
    d.push_back({"cut to nothing", [](std::vector<uint8_t>& b, const Layout&) {
                     b.clear();
                     // An empty file may cost all ten known keys, listed by index.
                     return std::string("0,1,2,3,4,5,6,7,8,9");
                 }});
    return d;
}

// CREATE_ALWAYS makes or truncates the file. An empty vector skips WriteFile and leaves a
// zero-length file, and success requires every byte to be written.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    tavix::UniqueHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD put = 0;
    return f &&
           (bytes.empty() || (WriteFile(f.get(), bytes.data(), bytes.size(), &put, nullptr) && put == bytes.size()));
}

// Each damage on a store of ten known values: afterwards every value but the
// damaged ones reads back, the file as found is kept aside, and the store
// takes writes without being repaired again.
TEST(StoreDamageTest, DamageCostsOnlyWhatIsDamaged) {
    // One child builds the pristine store and checks that all known keys read back, so any later
    // loss comes from the damage.
    const std::string pristine_dir = FreshDir("damage-pristine");
    ASSERT_EQ(RunChildIn(pristine_dir, "known-write"), kOk);
    const std::vector<uint8_t> pristine = ReadBytes(pristine_dir + "\\store.dat");
    ASSERT_EQ(pristine.size(), kFileSize);
    const Layout at = Locate(pristine);
    ASSERT_EQ(at.entry.size(), KnownKeys().size());
    ASSERT_EQ(RunChildIn(pristine_dir, "known-check -"), kOk);

    int n = 0;
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        const std::string dir = FreshDir("damage-" + std::to_string(n++));
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
        std::vector<uint8_t> bytes = pristine;
        // costs lists the key indices the damage may lose; known-check is given "-" in place of an
        // empty list.
        std::string costs = d.apply(bytes, at);
        ASSERT_TRUE(WriteWholeFile(dir + "\\store.dat", bytes));

        // The first open must repair the store, keep the file as it was found as store.corrupt-1,
        // and lose no known key outside costs.
        EXPECT_EQ(RunChildIn(dir, "open"), kRepaired);
        ASSERT_EQ(CorruptCopies(dir), std::vector<std::string>{"store.corrupt-1"});
        EXPECT_TRUE(ReadBytes(dir + "\\store.corrupt-1") == bytes) << "the copy is the file as it was found";
        EXPECT_EQ(RunChildIn(dir, "known-check " + (costs.empty() ? "-" : costs)), kOk) << "may cost " << costs;

        // The repaired store takes a rewrite and a new key; a second open then finds nothing to
        // repair and makes no second copy.
        EXPECT_EQ(RunChildIn(dir, Put("Known.3", "rewritten")), kStored);
        EXPECT_EQ(RunChildIn(dir, Check("Known.3", "rewritten")), kStored);
        EXPECT_EQ(RunChildIn(dir, Put("Damage.New", "new")), kStored);
        EXPECT_EQ(RunChildIn(dir, "open"), kStored) << "repaired once for all";
        EXPECT_EQ(CorruptCopies(dir).size(), 1u);
    }
}

// A distinctive text that the test searches for in store.dat's raw bytes.
const char kTargetValue[] = "target-value-0123456789";

// Flips bit 0x20 of the byte at offset at from the first place needle occurs. It returns false
// when needle is not in the file, so the caller can fail at once.
bool Flip(std::vector<uint8_t>& b, const char* needle, size_t at) {
    const long long off = FindBytes(b, needle, strlen(needle));
    if (off < 0)
        return false;
    b[off + at] ^= 0x20;
    return true;
}

TEST(StoreDamageTest, OnlyTheNewestThreeCopiesAreKept) {
    const std::string dir = FreshDir("damage-often");
    for (int round = 1; round <= 5; ++round) {
        // The round number at the end makes each round's value distinct, so the search finds this
        // round's write and not an older round's.
        const std::string value = kTargetValue + std::to_string(round);
        ASSERT_EQ(RunChildIn(dir, Put("Damage.Target", value)), kStored);
        std::vector<uint8_t> bytes = ReadBytes(dir + "\\store.dat");
        ASSERT_TRUE(Flip(bytes, value.c_str(), 0));
        ASSERT_TRUE(WriteWholeFile(dir + "\\store.dat", bytes));
        EXPECT_EQ(RunChildIn(dir, "open"), kRepaired);
        // Copies are numbered by round, store.corrupt-1 through store.corrupt-5, and each holds
        // the file as it was damaged.
        EXPECT_TRUE(ReadBytes(dir + "\\store.corrupt-" + std::to_string(round)) == bytes);
    }
    std::vector<std::string> copies = CorruptCopies(dir);
    std::sort(copies.begin(), copies.end());
    // After five repairs only the newest three copies remain; copies 1 and 2 are gone.
    EXPECT_EQ(copies, (std::vector<std::string>{"store.corrupt-3", "store.corrupt-4", "store.corrupt-5"}));
}

// A store made before the header was kept twice (the second copy all zeros)
// is brought up to date, its values kept and nothing reported as damage; an
// insert of that version that died before its state leaves no trace.
TEST(StoreDamageTest, AStoreOfTheEarlierLayoutIsTakenOverAsItIs) {
    const std::string dir = FreshDir("earlier-layout");
    ASSERT_EQ(RunChildIn(dir, "known-write"), kOk);
    std::vector<uint8_t> bytes = ReadBytes(dir + "\\store.dat");
    ASSERT_EQ(bytes.size(), kFileSize);
    // Zeroing the second header copy makes the file look like one of the earlier layout.
    memset(&bytes[kHeaderCopyOffset], 0, sizeof(tavix::environment::Header));
    // An unfinished insert as that version left it: key written, state 0.
    const std::string key = "Unfinished.Key";
    // Probes upward from the key's home entry, Fnv(key) % ENV_MAX_KEYS, wrapping at ENV_MAX_KEYS,
    // to the first entry with state 0 and key_len 0. For example, if home is 5 and entries 5 and 6
    // are in use, i ends at 7.
    const uint32_t home = Fnv(key) % ENV_MAX_KEYS;
    uint32_t i = home;
    for (;; i = (i + 1) % ENV_MAX_KEYS) {
        Entry e;
        memcpy(&e, &bytes[kEntriesOffset + i * sizeof(Entry)], sizeof e);
        if (e.state == 0 && e.key_len == 0)
            break;
    }
    // The entry gets its key, hash and key CRC but its state stays 0, as when an insert stops
    // before its state is set.
    Entry e = {};
    e.key_len = key.size();
    e.key_hash = Fnv(key);
    memcpy(e.key, key.data(), key.size());
    e.key_crc = tavix::environment::KeyCrc(key.data(), key.size());
    memcpy(&bytes[kEntriesOffset + i * sizeof(Entry)], &e, sizeof e);
    ASSERT_TRUE(WriteWholeFile(dir + "\\store.dat", bytes));

    // Opening must neither repair nor copy. The half-made key must read as missing, the header's
    // second copy must now match the first, and the key can then be written normally.
    EXPECT_EQ(RunChildIn(dir, "open"), kStored);
    EXPECT_TRUE(CorruptCopies(dir).empty());
    EXPECT_EQ(RunChildIn(dir, "known-check -"), kOk);
    EXPECT_EQ(RunChildIn(dir, Check(key, "x")), kMissing);
    const std::vector<uint8_t> now = ReadBytes(dir + "\\store.dat");
    EXPECT_EQ(memcmp(&now[kHeaderCopyOffset], &now[0], sizeof(tavix::environment::Header)), 0)
        << "the second copy is written";
    EXPECT_EQ(RunChildIn(dir, Put(key, "done")), kStored);
    EXPECT_EQ(RunChildIn(dir, Check(key, "done")), kStored);
}

// The one test that knows the header: a sound header of another format is
// a newer store's, which this one must neither use nor "repair".
TEST(StoreDamageTest, AFileOfANewerFormatIsLeftAlone) {
    // Size 0 keeps the file as written; the other sizes keep it at one file size or pad it to two.
    for (size_t size : {size_t{0}, size_t{tavix::environment::kFileSize}, size_t{tavix::environment::kFileSize} * 2}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string dir = FreshDir("newer-format");
        ASSERT_EQ(RunChildIn(dir, Put("Newer.Key", "v")), kStored);
        std::vector<uint8_t> bytes = ReadBytes(dir + "\\store.dat");
        if (size)
            bytes.resize(size);
        tavix::environment::Header h;
        memcpy(&h, bytes.data(), sizeof h);
        // Raising the format and recomputing the CRC over the bytes before crc leaves a header
        // that checks out, only of another format.
        h.format += 1;
        h.crc = tavix::environment::Crc32(&h, offsetof(tavix::environment::Header, crc));
        memcpy(bytes.data(), &h, sizeof h);
        ASSERT_TRUE(WriteWholeFile(dir + "\\store.dat", bytes));

        // The child cannot open the file, and the file is left byte for byte as it was, with no
        // copy beside it.
        EXPECT_EQ(RunChildIn(dir, "open"), kCannotOpen);
        EXPECT_TRUE(ReadBytes(dir + "\\store.dat") == bytes);
        EXPECT_TRUE(CorruptCopies(dir).empty());
    }
}

// Damage that appears while this process has the store open: the read that
// meets it reports it, and the file is kept aside before the key is written
// again.
TEST_F(StoreTest, DamageFoundWhileOpenIsReportedAndKeptAside) {
    const std::string store = OwnStoreDir() + "\\store.dat";
    const std::string key = "Running.Damaged";
    const std::vector<uint8_t> value = PatternValue(key, 1);
    ASSERT_EQ(EnvWrite(key.c_str(), value.data(), value.size()), ENV_OK);
    ASSERT_EQ(WriteText("Running.Healthy", "fine"), ENV_OK);
    const size_t copies = CorruptCopies(OwnStoreDir()).size();

    const std::vector<uint8_t> before = ReadBytes(store);
    // Searches for the value's bytes 8 to 31, then flips bit 0 of the byte 4 into that match,
    // which is value byte 12, in the file this process has open.
    const long long off = FindBytes(before, value.data() + 8, 24);
    ASSERT_GE(off, 0);
    const uint8_t flipped = before[off + 4] ^ 0x01;
    ASSERT_TRUE(PatchBytes(store, off + 4, &flipped, 1));

    int r = 0;
    ReadValue(key, &r);
    EXPECT_EQ(r, ENV_CORRUPT);
    ReadValue(key, &r);
    EXPECT_EQ(r, ENV_CORRUPT) << "a damaged value stays reported";
    // Two reads of the damaged value make one copy, not two.
    EXPECT_EQ(CorruptCopies(OwnStoreDir()).size(), copies + 1);
    EXPECT_EQ(ReadText("Running.Healthy"), "fine");

    const std::vector<uint8_t> next = PatternValue(key, 2);
    ASSERT_EQ(EnvWrite(key.c_str(), next.data(), next.size()), ENV_OK);
    EXPECT_EQ(ReadValue(key), next);
    // Writing the key again succeeds and makes no further copy.
    EXPECT_EQ(CorruptCopies(OwnStoreDir()).size(), copies + 1);
}

// Every repair leaves a record of what it found, so a loss never passes for
// defaults: one line per finding, "<seconds> <kind>[ <detail>]".
TEST(StoreDamageTest, EveryRepairLeavesARecord) {
    const std::string pristine_dir = FreshDir("record-pristine");
    ASSERT_EQ(RunChildIn(pristine_dir, "known-write"), kOk);
    const std::vector<uint8_t> pristine = ReadBytes(pristine_dir + "\\store.dat");
    const Layout at = Locate(pristine);
    // The pristine store was never repaired, so it has no store.damage file.
    EXPECT_FALSE(FileExists(pristine_dir + "\\store.damage")) << "no repair, no record";
    int n = 0;
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        const std::string dir = FreshDir("record-" + std::to_string(n++));
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
        std::vector<uint8_t> bytes = pristine;
        d.apply(bytes, at);
        ASSERT_TRUE(WriteWholeFile(dir + "\\store.dat", bytes));
        EXPECT_EQ(RunChildIn(dir, "open"), kRepaired);
        const std::string record = ReadFileText(dir + "\\store.damage");
        ASSERT_FALSE(record.empty());
        for (const std::string& line : Lines(record)) {
            // Each line must start with one or more digits followed by a space, so
            // find_first_not_of must land on the first space. "17 size 4095" passes, while "17x y"
            // and " 17 y" do not.
            const size_t space = line.find(' ');
            EXPECT_TRUE(space != std::string::npos && space > 0 && line.find_first_not_of("0123456789") == space)
                << line;
        }
        // The record must stay within 16 KiB.
        EXPECT_LE(record.size(), 16u * 1024);
        // A file of the wrong size must be recorded with its size, for example " size 0" for the
        // emptied file.
        if (bytes.size() != kFileSize) {
            EXPECT_NE(record.find(" size " + std::to_string(bytes.size())), std::string::npos) << record;
        }
    }
}

// The inspection reports a loss a reader's repair recorded, by key, also to
// a caller built before the damage fields.
TEST_F(StoreTest, TheInspectionNamesTheKeysARepairLost) {
    // The read that repairs runs in a child: a process that repaired damage a
    // moment ago (this one, in earlier tests) waits before it repairs again.
    const std::string store = OwnStoreDir() + "\\store.dat";
    const std::string key = "Inspected.Lost";
    const std::string text = "a-value-a-readers-repair-will-lose-long-enough-to-find";
    // Children write and then read the key, so the repair happens in a child and this process only
    // inspects the result afterwards.
    ASSERT_EQ(RunChildIn(OwnStoreDir(), Put(key, text)), kStored);
    const std::vector<uint8_t> before = ReadBytes(store);
    // Finds the text through its bytes 8 to 31 and flips bit 0 of its byte 12; the child's check
    // must then report ENV_CORRUPT.
    const long long off = FindBytes(before, reinterpret_cast<const uint8_t*>(text.data()) + 8, 24);
    ASSERT_GE(off, 0);
    const uint8_t flipped = before[off + 4] ^ 0x01;
    ASSERT_TRUE(PatchBytes(store, off + 4, &flipped, 1));
    EXPECT_EQ(RunChildIn(OwnStoreDir(), Check(key, text)), ResultCode(ENV_CORRUPT));

    EnvInspection report = {};
    report.size = sizeof report;
    // The full-size inspection shows the store repaired and the value-damage flag set, and it
    // lists the key, followed by a newline, in both lost_keys and unreadable_keys.
    ASSERT_EQ(EnvInspect(&report), ENV_OK);
    EXPECT_EQ(report.state, ENV_OK) << "repaired";
    EXPECT_TRUE(report.damage & ENV_DAMAGE_VALUE);
    EXPECT_NE(std::string(report.lost_keys).find(key + "\n"), std::string::npos) << report.lost_keys;
    EXPECT_NE(std::string(report.unreadable_keys).find(key + "\n"), std::string::npos) << report.unreadable_keys;

    EnvInspection older = {};
    // A caller whose struct ends where damage begins is served; a size 4 bytes past that point is
    // refused with ENV_FAILED.
    older.size = offsetof(EnvInspection, damage);
    EXPECT_EQ(EnvInspect(&older), ENV_OK);
    EXPECT_EQ(older.state, ENV_OK);
    older.size = offsetof(EnvInspection, damage) + 4;
    EXPECT_EQ(EnvInspect(&older), ENV_FAILED);

    // Once the key is written again it leaves unreadable_keys, while the value-damage flag stays
    // set.
    ASSERT_EQ(RunChildIn(OwnStoreDir(), Put(key, text)), kStored);
    report = {};
    report.size = sizeof report;
    ASSERT_EQ(EnvInspect(&report), ENV_OK);
    EXPECT_EQ(std::string(report.unreadable_keys), "") << "written again";
    EXPECT_TRUE(report.damage & ENV_DAMAGE_VALUE) << "the record stays until acknowledged";
}

}  // namespace
