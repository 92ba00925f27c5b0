#include "text.h"

#include "messages/messages.h"

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <ctime>
#include <vector>

namespace tavixcfg {

bool ParseInt32(const std::string& text, long* value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long long n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
        if (n > 2147483648LL)
            return false;  // stops before it could overflow
    }
    if (negative)
        n = -n;
    if (n < -2147483647LL - 1 || n > 2147483647LL)
        return false;
    *value = static_cast<long>(n);
    return true;
}

bool SameWord(const std::string& a, const char* b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

std::string AnsiToUtf8(const std::string& ansi) {
    if (ansi.empty())
        return {};
    const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (wide <= 0)
        return {};
    std::vector<wchar_t> w(wide);
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

bool WideToAnsiExact(const std::wstring& wide, std::string* ansi) {
    ansi->clear();
    if (wide.empty())
        return true;
    const int n = static_cast<int>(wide.size());
    // The used-default flag is not allowed for UTF-8 and similar code pages;
    // the round trip below catches those.
    const UINT acp = GetACP();
    const bool flagAllowed = acp != CP_UTF8 && acp != CP_UTF7;
    BOOL usedDefault = FALSE;
    const DWORD flags = flagAllowed ? WC_NO_BEST_FIT_CHARS : 0;
    const int bytes =
        WideCharToMultiByte(CP_ACP, flags, wide.data(), n, nullptr, 0, nullptr, flagAllowed ? &usedDefault : nullptr);
    if (bytes <= 0 || usedDefault)
        return false;
    std::string out(bytes, '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), n, &out[0], bytes, nullptr, flagAllowed ? &usedDefault : nullptr);
    if (usedDefault)
        return false;
    // Back again: only an exact round trip counts.
    const int back = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out.data(), bytes, nullptr, 0);
    if (back != n)
        return false;
    std::wstring again(back, L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out.data(), bytes, &again[0], back);
    if (again != wide)
        return false;
    *ansi = out;
    return true;
}

bool Utf8ToAnsiExact(const std::string& utf8, std::string* ansi) {
    ansi->clear();
    if (utf8.empty())
        return true;
    const int n = static_cast<int>(utf8.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
    if (wide <= 0)
        return false;
    std::wstring w(wide, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, &w[0], wide);
    return WideToAnsiExact(w, ansi);
}

std::string WideToUtf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int n = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

std::string EscapedWide(const std::wstring& wide) {
    std::string out;
    char hex[16];
    for (const wchar_t c : wide) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\u{%04X}", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

std::string LocalDateTime(long long seconds) {
    const __time64_t t = seconds;
    struct tm local;
    if (_localtime64_s(&local, &t) != 0)
        return "?";
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return "?";
    return text;
}

std::string SignedSeconds(long long seconds) {
    std::string out = (seconds > 0 ? "+" : "") + std::to_string(seconds) + " s";
    unsigned long long left = seconds < 0 ? 0ULL - static_cast<unsigned long long>(seconds) : seconds;
    if (left < 60)
        return out;
    struct Unit {
        unsigned long long size;
        const char* name;
    };
    const Unit units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    std::string human;
    for (const Unit& u : units) {
        const unsigned long long count = left / u.size;
        left %= u.size;
        if (count)
            human += (human.empty() ? "" : " ") + std::to_string(count) + " " + u.name;
    }
    return out + " (" + (seconds < 0 ? "-" : "") + human + ")";
}

std::string Printable(const std::string& ansi) {
    std::string out;
    char hex[8];
    for (const char ch : ansi) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

void WriteOut(const std::string& ansi) { WriteStd(STD_OUTPUT_HANDLE, ansi, Encoding::Ansi); }
void WriteErr(const std::string& ansi) { WriteStd(STD_ERROR_HANDLE, ansi, Encoding::Ansi); }
void WriteRaw(const std::string& bytes) { WriteStd(STD_OUTPUT_HANDLE, bytes, Encoding::Bytes); }

int Fail(int status, const std::string& utf8) {
    SayErr("tavixcfg: " + Printable(utf8) + "\n");
    return status;
}

int FailAnsi(int status, const std::string& ansi) { return Fail(status, AnsiToUtf8(ansi)); }

namespace {

std::string Lower(const std::string& word) {
    std::string lower = word;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// U+1100 and up, in the blocks a console draws two columns wide.
bool IsWide(unsigned long c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The code point at utf8[i] and its length in bytes; a stray byte counts as one.
unsigned long CodePoint(const std::string& utf8, size_t i, size_t* length) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > utf8.size())
        n = 1;
    unsigned long point = n == 1 ? c : c & (0x3F >> (n - 1));
    for (size_t k = 1; k < n; ++k)
        point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    *length = n;
    return point;
}

}  // namespace

std::vector<std::string> Suggestions(const std::string& typed, const std::vector<std::string>& candidates) {
    const std::string word = Lower(typed);
    std::vector<std::string> prefixed, nearest;
    if (word.size() >= 3)
        for (const std::string& c : candidates) {
            const std::string lower = Lower(c);
            if (lower.compare(0, word.size(), word) == 0 || word.compare(0, lower.size(), lower) == 0)
                prefixed.push_back(c);
        }
    if (!prefixed.empty() && prefixed.size() <= 4)
        return prefixed;
    // A third of the word may be mistyped, and never fewer than two letters.
    size_t best = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& c : candidates) {
        const size_t d = EditDistance(word, Lower(c));
        if (d < best) {
            best = d;
            nearest.clear();
        }
        if (d == best && nearest.size() < 4)
            nearest.push_back(c);
    }
    return nearest;
}

std::string UnknownWordMessage(const std::string& ansi, const std::vector<std::string>& candidates, unsigned unknownId,
                               unsigned suggestId) {
    const std::vector<std::string> guesses = Suggestions(ansi, candidates);
    const std::string typed = AnsiToUtf8(ansi);
    if (guesses.empty())
        return Text(unknownId, {typed});
    std::string list;
    for (size_t i = 0; i < guesses.size(); ++i)
        list += (i ? ", " : "") + guesses[i];
    return Text(suggestId, {typed, list});
}

size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    for (size_t i = 0, n = 0; i < utf8.size(); i += n)
        width += IsWide(CodePoint(utf8, i, &n)) ? 2 : 1;
    return width;
}

std::string CutToWidth(const std::string& utf8, size_t columns) {
    if (DisplayWidth(utf8) <= columns)
        return utf8;
    const size_t room = columns > 3 ? columns - 3 : 0;
    size_t width = 0, i = 0, n = 0;
    for (; i < utf8.size(); i += n) {
        const size_t w = IsWide(CodePoint(utf8, i, &n)) ? 2 : 1;
        if (width + w > room)
            break;
        width += w;
    }
    return utf8.substr(0, i) + "...";
}

}  // namespace tavixcfg
