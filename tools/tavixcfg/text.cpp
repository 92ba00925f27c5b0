#include "text.h"

#include <windows.h>

#include <cstdio>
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

namespace {

void Write(DWORD which, const std::string& ansi, bool convert) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || ansi.empty())
        return;
    DWORD mode;
    if (convert && GetConsoleMode(h, &mode)) {
        const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
        std::vector<wchar_t> w(wide > 0 ? wide : 1);
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), wide);
        DWORD done;
        WriteConsoleW(h, w.data(), static_cast<DWORD>(wide), &done, nullptr);
        return;
    }
    const char* p = ansi.data();
    DWORD left = static_cast<DWORD>(ansi.size());
    while (left > 0) {
        DWORD done = 0;
        if (!WriteFile(h, p, left, &done, nullptr) || done == 0)
            return;
        p += done;
        left -= done;
    }
}

}  // namespace

void WriteOut(const std::string& ansi) { Write(STD_OUTPUT_HANDLE, ansi, true); }
void WriteErr(const std::string& ansi) { Write(STD_ERROR_HANDLE, ansi, true); }
void WriteRaw(const std::string& bytes) { Write(STD_OUTPUT_HANDLE, bytes, false); }

int Fail(int status, const std::string& message) {
    WriteErr("tavixcfg: " + Printable(message) + "\n");
    return status;
}

}  // namespace tavixcfg
