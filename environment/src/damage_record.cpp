/*
 * DamageNote gathers finding lines in pending_, and Write appends them to the file that
 * DamageRecordPath names. The file is capped at kDamageRecordLimit bytes, with a "more" line when
 * findings are dropped. ReadDamageRecord parses that file back into an EnvInspection's damage
 * fields. Both sides share kKinds for kind words and EscapeKey for keys, so a key written by Line
 * matches one added through AddKeyLine.
 */
#include "damage_record.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "no_wait_open.h"
#include "object_security.h"
#include "store_location.h"
#include "unique_resource.h"

namespace tavix::environment {
namespace {

struct KindWord {
    unsigned kind;
    const char* word;
};
// One table works both ways: a word that Line writes must map back to the same bit in KindOf.
constexpr KindWord kKinds[] = {
    {ENV_DAMAGE_SIZE, "size"}, {ENV_DAMAGE_HEADER, "header"}, {ENV_DAMAGE_VALUE, "value"},
    {ENV_DAMAGE_KEY, "key"},   {ENV_DAMAGE_MENDED, "mended"}, {ENV_DAMAGE_MORE, "more"},
};

const char* WordOf(unsigned kind) {
    for (const KindWord& k : kKinds)
        if (k.kind == kind)
            return k.word;
    // An unknown kind is written as "key", so a reader counts it in keys_unnamed.
    return "key";
}

unsigned KindOf(const char* word, size_t len) {
    for (const KindWord& k : kKinds)
        if (strlen(k.word) == len && memcmp(k.word, word, len) == 0)
            return k.kind;
    // An unknown word gives 0, so the line adds no damage bit but still counts as a finding.
    return 0;
}

bool NeedsEscape(unsigned char c) { return c < 0x21 || c == 0x7f || c == '\\'; }

// key as one word: the escaped form the record and the report's lists use.
size_t EscapeKey(char* out, size_t capacity, const char* key, uint32_t len) {
    size_t n = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        const size_t need = NeedsEscape(c) ? 4 : 1;
        // Stops at the first byte that won't fit whole, keeping room for the zero. With capacity
        // 6, "ab " gives "ab", since 2 + 4 is not below 6.
        if (n + need >= capacity)
            break;
        if (need == 4)
            snprintf(out + n, 5, "\\x%02x", c);
        else
            out[n] = static_cast<char>(c);
        n += need;
    }
    out[n] = 0;
    return n;
}

uint32_t SecondsNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // Ticks are 100 nanoseconds since 1601. Dividing by 10^7 and subtracting the 1601-to-1970
    // offset gives the Unix seconds that each line starts with.
    return static_cast<uint32_t>(ticks / 10000000ULL - 11644473600ULL);
}

// Appends an escaped word (already in record form) as a line of list.
bool AddLine(char* list, size_t capacity, const char* word, size_t len) {
    // Only lines ending in '\n' are compared, and a duplicate returns true with the list
    // unchanged.
    for (const char* at = list; *at;) {
        const char* end = strchr(at, '\n');
        if (!end)
            break;
        if (static_cast<size_t>(end - at) == len && memcmp(at, word, len) == 0)
            return true;
        at = end + 1;
    }
    const size_t used = strlen(list);
    if (used + len + 2 > capacity)
        return false;
    memcpy(list + used, word, len);
    list[used + len] = '\n';
    list[used + len + 1] = 0;
    return true;
}

void ReadOneRecord(const char* path, EnvInspection* report) {
    // Every account may open the record: an inspection never waits on one.
    UniqueHandle file(
        OpenFileNoWait(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file)
        return;
    char text[kDamageRecordLimit + 1];
    DWORD got = 0;
    if (!ReadFile(file.get(), text, kDamageRecordLimit, &got, nullptr))
        return;
    text[got] = 0;
    for (char* line = text; *line;) {
        char* end = strchr(line, '\n');
        if (!end)
            break;  // a line being written, or cut
        *end = 0;
        // A line without a space carries no kind and is skipped. For "12 value ab", when is 12,
        // the word is "value", detail points at " ab", and "ab" joins lost_keys.
        char* word = strchr(line, ' ');
        if (word) {
            const unsigned long when = strtoul(line, nullptr, 10);
            ++word;
            char* detail = strchr(word, ' ');
            const unsigned kind = KindOf(word, detail ? static_cast<size_t>(detail - word) : strlen(word));
            report->damage |= kind;
            ++report->damage_findings;
            if (when > report->damage_time)
                report->damage_time = static_cast<unsigned>(when);
            if (kind == ENV_DAMAGE_KEY)
                ++report->keys_unnamed;
            // The detail is already escaped in the record, so it goes to AddLine as it is. A full
            // list sets ENV_DAMAGE_MORE instead.
            if (kind == ENV_DAMAGE_VALUE && detail &&
                !AddLine(report->lost_keys, sizeof report->lost_keys, detail + 1, strlen(detail + 1)))
                report->damage |= ENV_DAMAGE_MORE;
        }
        line = end + 1;
    }
}

}  // namespace

void DamageRecordPath(char (&out)[MAX_PATH], const char* folder, const char* copy_prefix) {
    char name[40];
    const char* dot = strchr(copy_prefix, '.');
    const int stem = dot ? static_cast<int>(dot - copy_prefix) : static_cast<int>(strlen(copy_prefix));
    // Uses the part of copy_prefix before its first dot, so "open.corrupt-" names "open.damage". A
    // stem too long for name is cut short.
    snprintf(name, sizeof name, "%.*s.damage", stem, copy_prefix);
    PathInFolder(out, folder, name);
}

DamageNote::DamageNote(const char* folder, const char* copy_prefix) {
    DamageRecordPath(path_, folder, copy_prefix);
    pending_[0] = 0;
}

// A line that would leave fewer than keep_free bytes free is dropped and cut_ is set. That way
// Write's own "more" line, which passes keep_free 0, still fits.
void DamageNote::Line(const char* kind, const char* detail, uint32_t len, uint32_t keep_free) {
    char line[40 + 4 * ENV_MAX_KEY];
    int n = snprintf(line, sizeof line, "%lu %s", static_cast<unsigned long>(SecondsNow()), kind);
    if (detail) {
        line[n++] = ' ';
        n += static_cast<int>(EscapeKey(line + n, sizeof line - n - 1, detail, len));
    }
    line[n++] = '\n';
    if (used_ + n + keep_free > sizeof pending_) {
        cut_ = true;
        return;
    }
    memcpy(pending_ + used_, line, n);
    used_ += n;
}

void DamageNote::Add(unsigned kind, const char* key, uint32_t len) { Line(WordOf(kind), key, len); }

void DamageNote::AddWrongSize(uint64_t size) {
    char bytes[24];
    snprintf(bytes, sizeof bytes, "%llu", static_cast<unsigned long long>(size));
    Line(WordOf(ENV_DAMAGE_SIZE), bytes, static_cast<uint32_t>(strlen(bytes)));
}

void DamageNote::Write() {
    if (cut_)
        Line(WordOf(ENV_DAMAGE_MORE), nullptr, 0, 0);
    if (used_ == 0)
        return;
    SecurityFor security(Guarded::kReadable);
    // Every account may open the record, so a hold on it must not stall a
    // repair.
    UniqueHandle file(OpenFileNoWait(path_, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, OPEN_ALWAYS,
                                     security.valid() ? security.attributes() : nullptr));
    if (file) {
        LARGE_INTEGER size = {};
        GetFileSizeEx(file.get(), &size);
        const char more[] = "0 more\n";
        uint32_t room = size.QuadPart >= kDamageRecordLimit ? 0 : kDamageRecordLimit - size.QuadPart;
        uint32_t n = used_;
        if (n > room) {
            // Whole lines only, and room for the mark that some are missing.
            n = room > sizeof more ? room - (sizeof more - 1) : 0;
            while (n && pending_[n - 1] != '\n')
                --n;
        }
        DWORD put = 0;
        if (n)
            WriteFile(file.get(), pending_, n, &put, nullptr);
        if (n < used_ && room >= sizeof more - 1 + n)
            WriteFile(file.get(), more, sizeof more - 1, &put, nullptr);
        FlushFileBuffers(file.get());
    }
    // These are cleared even when the file could not be opened, so unwritten findings are dropped,
    // not retried.
    used_ = 0;
    cut_ = false;
}

void ReadDamageRecord(const char* folder, const char* copy_prefix, EnvInspection* report) {
    char path[MAX_PATH];
    DamageRecordPath(path, folder, copy_prefix);
    ReadOneRecord(path, report);
}

bool AddKeyLine(char* list, size_t capacity, const char* key, uint32_t len) {
    char word[4 * ENV_MAX_KEY + 1];
    const size_t n = EscapeKey(word, sizeof word, key, len);
    return AddLine(list, capacity, word, n);
}

}  // namespace tavix::environment
