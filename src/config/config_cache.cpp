#include "config_cache.h"

#include "config_file.h"
#include "host_directory.h"
#include "../../common/ini_scan.h"
#include "../../common/no_wait_open.h"
#include "../../common/unique_resource.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// The platform's profile reader opens, reads and closes the file at every
// call, through the Wine server or the kernel; a check of the file's size
// and times does not. So each process keeps the file parsed in memory and
// answers from it while the file's creation time, last-write time and size
// are those of the copy, and the copy was read late enough after the last
// write. A file rewritten in place with the same size within one tick of
// its file system's clock keeps its times; a copy read after that tick has
// passed is sure to hold the last such write, since any later one moves the
// time. The tick: FAT keeps times in 2 s steps, exFAT and some network
// shares in 10 ms or 1 s steps, NTFS and the Linux file systems under Wine
// in 100 ns steps set from a clock that moves every 16 ms at most. A time
// that is a whole number of 10 ms therefore gets 2.1 s (the rule the
// platform's own profile cache uses); any other time 100 ms.
//
// The copy is immutable once published. Readers take no lock: they announce
// themselves on one of two counters, load the published pointer and use it.
// A thread that publishes a new copy swaps the pointer, moves the readers
// to the other counter, and frees the old copy only when the readers that
// might hold it have left.

namespace tavix::config {
namespace {

using tavix::UniqueHandle;

// In 100 ns units.
constexpr std::uint64_t kCoarseStep = 100000;          // 10 ms
constexpr std::uint64_t kTrustCoarseAfter = 21000000;  // 2.1 s
constexpr std::uint64_t kTrustFineAfter = 1000000;     // 100 ms
constexpr DWORD kLargestFile = 1 << 20;

using Span = tavix::IniSpan;

struct Entry {
    Span key;
    Span value;
    bool hasValue;  // a line without '=' is a key with no value
};

struct Section {
    Span name;
    std::uint32_t firstEntry;
    std::uint32_t entryCount;
};

struct Stamp {
    FILETIME created;
    FILETIME written;
    std::uint64_t size;
};

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool SameStamp(const Stamp& a, const Stamp& b) {
    return a.size == b.size && SameTime(a.written, b.written) && SameTime(a.created, b.created);
}

std::uint64_t Ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// One parsed file in one allocation: this header, the path, the sections,
// the entries and the text they point into.
struct Snapshot {
    Stamp stamp;
    bool trusted;  // read late enough after the last write to be answered from
    bool parsed;   // false: the platform must read this file itself
    char path[kPathBufferSize];
    const char* text;
    const Section* sections;
    const Entry* entries;
    std::uint32_t sectionCount;
};

void FreeSnapshot(const Snapshot* s) {
    if (s)
        HeapFree(GetProcessHeap(), 0, const_cast<Snapshot*>(s));
}

// Only these bytes are read the way the platform reads them whatever the
// code page: it converts the text to UTF-16 first, and above ASCII a byte
// can be a space (0xA0 in code page 1252) or half of a character.
bool IsPlainText(const char* text, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(c >= 0x20 && c < 0x7f) && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

// The sections and entries of the text, as the platform's reader finds them
// (see ini_scan.h); entries before the first section are dropped, since no
// read can reach them. sections and entries have room for IniLineBound.
void Parse(const char* text, std::uint32_t length, Section* sections, Entry* entries, std::uint32_t* sectionCount,
           std::uint32_t* entryCount) {
    std::uint32_t s = 0, e = 0;
    tavix::IniScanner scanner(text, length);
    tavix::IniLine line;
    while (scanner.Next(&line)) {
        if (line.kind == tavix::IniLine::Kind::kSection) {
            sections[s++] = {line.name, e, 0};
        } else if (s > 0) {
            entries[e++] = {line.name, line.value, line.hasValue};
            ++sections[s - 1].entryCount;
        }
    }
    *sectionCount = s;
    *entryCount = e;
}

bool SameName(const char* text, Span span, const char* name) {
    const size_t length = std::strlen(name);
    if (span.length != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char a = text[span.offset + i], b = name[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// The value of the first key of that name in the first section of that
// name, as the platform finds it; null when there is none.
const Entry* Find(const Snapshot& s, const ConfigKey& key) {
    for (std::uint32_t i = 0; i < s.sectionCount; ++i) {
        const Section& section = s.sections[i];
        if (!SameName(s.text, section.name, key.section))
            continue;
        for (std::uint32_t k = 0; k < section.entryCount; ++k) {
            const Entry& entry = s.entries[section.firstEntry + k];
            if (SameName(s.text, entry.key, key.key))
                return entry.hasValue ? &entry : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

// The platform's copy of a value into a buffer of size characters: cut to
// size - 1, and one pair of equal quotes around the value removed, the
// closing one only when the whole rest of the value fitted.
unsigned CopyValue(const Snapshot& s, const Entry* entry, char* buffer, unsigned size) {
    buffer[0] = 0;
    if (!entry)
        return 0;
    const char* value = s.text + entry->value.offset;
    std::uint32_t length = entry->value.length;
    bool quoted = false;
    if (length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
        quoted = true;
        ++value;
        --length;
    }
    unsigned copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, value, copied);
    buffer[copied] = 0;
    if (quoted && size >= length && copied > 0)
        buffer[--copied] = 0;
    return copied;
}

// The platform's reading of a number: blanks and control characters
// skipped, one sign, "0x", "0o" or "0b" for another base, then digits of
// that base up to the first other character, in 32 bits.
int ParseInt(const char* text) {
    while (*text && static_cast<unsigned char>(*text) <= ' ')
        ++text;
    bool minus = false;
    if (*text == '+')
        ++text;
    else if (*text == '-') {
        minus = true;
        ++text;
    }
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
        base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
        text += 2;
    }
    std::uint32_t total = 0;
    for (; *text; ++text) {
        const char c = *text;
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                    : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                           : -1;
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            break;
        total = total * base + static_cast<std::uint32_t>(digit);
    }
    return static_cast<int>(minus ? 0u - total : total);
}

// The times and the size of an open file. (GetFileInformationByHandle
// would give them too, but under Wine it also asks the volume for its serial
// number, which costs many times the read itself.)
bool StampOf(HANDLE file, Stamp* stamp) {
    FILE_BASIC_INFO basic = {};
    LARGE_INTEGER size = {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) || !GetFileSizeEx(file, &size))
        return false;
    auto time = [](const LARGE_INTEGER& t) {
        FILETIME f;
        f.dwLowDateTime = t.LowPart;
        f.dwHighDateTime = static_cast<DWORD>(t.HighPart);
        return f;
    };
    *stamp = {time(basic.CreationTime), time(basic.LastWriteTime), static_cast<std::uint64_t>(size.QuadPart)};
    return true;
}

Stamp StampOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return {data.ftCreationTime, data.ftLastWriteTime,
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

// Reads and parses the file whose attributes were just seen as before;
// null when it cannot be read at this moment or changed meanwhile. The
// file is held open only to read it: a writer cannot put a new file in its
// place while anyone has it open.
// *held: another program holds the file so that it cannot be read now.
const Snapshot* ReadSnapshot(const char* path, const Stamp& before, bool* held) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const bool tooLarge = before.size > kLargestFile;
    const std::uint32_t length = tooLarge ? 0 : static_cast<std::uint32_t>(before.size);
    tavix::UniqueHeapMemory buffer(HeapAlloc(GetProcessHeap(), 0, length + 1));
    if (!buffer)
        return nullptr;
    char* raw = static_cast<char*>(buffer.get());
    bool unchanged = false;
    {
        // Any account that may read the file may take an oplock on it, and
        // a plain open would wait for that program to let go: this one fails
        // at once, as it does when the file is held sharing nothing.
        UniqueHandle file(tavix::OpenFileNoWait(path, GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
        *held = !file && GetLastError() == ERROR_SHARING_VIOLATION;
        DWORD got = 0;
        Stamp after;
        unchanged = file && (tooLarge || (ReadFile(file.get(), raw, length, &got, nullptr) && got == length)) &&
                    StampOf(file.get(), &after) && SameStamp(before, after);
    }
    if (!unchanged)
        return nullptr;  // another file, or written while read: ask the platform

    const bool parsed = !tooLarge && IsPlainText(raw, length);
    const std::uint32_t lines = parsed ? tavix::IniLineBound(raw, length) : 0;
    const size_t size = sizeof(Snapshot) + lines * (sizeof(Section) + sizeof(Entry)) + length + 1;
    Snapshot* s = static_cast<Snapshot*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
    if (!s)
        return nullptr;
    Section* sections = reinterpret_cast<Section*>(s + 1);
    Entry* entries = reinterpret_cast<Entry*>(sections + lines);
    char* text = reinterpret_cast<char*>(entries + lines);
    std::memcpy(text, raw, length);
    text[length] = 0;
    buffer.reset();

    s->stamp = before;
    const std::uint64_t written = Ticks(before.written);
    s->trusted = Ticks(now) >= written + (written % kCoarseStep == 0 ? kTrustCoarseAfter : kTrustFineAfter);
    s->parsed = parsed;
    lstrcpynA(s->path, path, sizeof s->path);
    s->text = text;
    s->sections = sections;
    s->entries = entries;
    std::uint32_t entryCount = 0;
    if (parsed)
        Parse(text, length, sections, entries, &s->sectionCount, &entryCount);
    return s;
}

// The published copy and the two reader counters.
std::atomic<const Snapshot*> g_current{nullptr};
std::atomic<unsigned> g_epoch{0};
std::atomic<long> g_readers[2] = {{0}, {0}};
SRWLOCK g_publishing = SRWLOCK_INIT;

class ReaderGuard {
public:
    // Counted under an epoch that was still the current one after the count
    // was made: a publisher that moves on from it afterwards waits for this
    // reader, and the copy loaded next cannot be one retired before.
    ReaderGuard() {
        for (;;) {
            const unsigned epoch = g_epoch.load();
            counter_ = &g_readers[epoch & 1];
            counter_->fetch_add(1);
            if (g_epoch.load() == epoch)
                break;
            counter_->fetch_sub(1);
        }
        snapshot_ = g_current.load();
    }
    ~ReaderGuard() { counter_->fetch_sub(1); }
    ReaderGuard(const ReaderGuard&) = delete;
    ReaderGuard& operator=(const ReaderGuard&) = delete;
    const Snapshot* get() const { return snapshot_; }

private:
    std::atomic<long>* counter_ = nullptr;
    const Snapshot* snapshot_ = nullptr;
};

// Makes s the published copy. Readers that loaded the old one counted
// themselves under the old epoch before they loaded it; once that counter
// is back to zero none holds it. A reader that never leaves (a thread
// suspended or ended inside a getter) keeps its count: after 100 ms the old
// copy is left allocated rather than freed under it, and after a few such
// copies nothing more is published (getters then read the file each time),
// so that neither memory nor waiting grows without bound.
constexpr int kMostLeftCopies = 8;
std::atomic<int> g_leftCopies{0};

bool Publishing() { return g_leftCopies.load() < kMostLeftCopies; }

void Publish(const Snapshot* s) {
    tavix::SrwExclusive publishing(&g_publishing);
    const Snapshot* old = g_current.exchange(s);
    const unsigned epoch = g_epoch.fetch_add(1);
    const DWORD start = GetTickCount();
    bool drained = true;
    while (g_readers[epoch & 1].load() != 0) {
        if (GetTickCount() - start > 100) {
            drained = false;
            break;
        }
        Sleep(0);
    }
    if (drained)
        FreeSnapshot(old);
    else
        g_leftCopies.fetch_add(1);
}

// The fresh copy goes to the next calls, or (when nothing is published any
// more) is freed by this one.
void Hand(const Snapshot* fresh) {
    if (Publishing())
        Publish(fresh);
    else
        FreeSnapshot(fresh);
}

// kHeld: another program holds the file; the platform's reader would fail
// to open it as well (or wait on that program's oplock), so the answer is
// the one it gives then: the default.
enum class Source { kNoFile, kCopy, kPlatform, kHeld };

// The copy to answer from for path as it is now: the published one when it
// still holds, else one read now (published for the next calls), or no copy
// when there is no file. kPlatform: ask the platform.
template <typename Answer>
Source WithSnapshot(const char* path, Answer answer) {
    WIN32_FILE_ATTRIBUTE_DATA now;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &now)) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Source::kNoFile : Source::kPlatform;
    }
    if (now.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Source::kPlatform;
    const Stamp stamp = StampOf(now);
    {
        ReaderGuard guard;
        const Snapshot* s = guard.get();
        if (s && s->trusted && SameStamp(s->stamp, stamp) && std::strcmp(s->path, path) == 0) {
            if (!s->parsed)
                return Source::kPlatform;
            answer(*s);
            return Source::kCopy;
        }
    }
    bool held = false;
    const Snapshot* fresh = ReadSnapshot(path, stamp, &held);
    if (!fresh)
        return held ? Source::kHeld : Source::kPlatform;
    const bool parsed = fresh->parsed;
    if (parsed)
        answer(*fresh);
    Hand(fresh);
    return parsed ? Source::kCopy : Source::kPlatform;
}

}  // namespace

CachedText CachedReadText(const char* path, const ConfigKey& key, char* buffer, unsigned size) {
    unsigned count = 0;
    const Source source =
        WithSnapshot(path, [&](const Snapshot& s) { count = CopyValue(s, Find(s, key), buffer, size); });
    if (source == Source::kPlatform)
        return {false, 0};
    if (source == Source::kNoFile || source == Source::kHeld)
        buffer[0] = 0;
    return {true, count};
}

bool CachedReadInt(const char* path, const ConfigKey& key, int fallback, int* value) {
    *value = fallback;
    const Source source = WithSnapshot(path, [&](const Snapshot& s) {
        // The platform reads the number through a buffer of 30 characters.
        char digits[30];
        if (CopyValue(s, Find(s, key), digits, sizeof digits) != 0)
            *value = ParseInt(digits);
    });
    return source != Source::kPlatform;
}

void ForgetConfigCopy() {
    if (Publishing())
        Publish(nullptr);
}

}  // namespace tavix::config
