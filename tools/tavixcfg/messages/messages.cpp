/*
 * Turns message numbers into text in the chosen language and writes UTF-8 text to standard output
 * and error. ChooseLanguage sets a file-wide language that Text reads on every call, so it has to
 * run before the first message meant to speak it. TextIn reads the string-table block for that
 * language itself, falls back to English and then to "#<number>", and fills %1 to %9. Every write
 * goes through WriteStd: a console gets wide characters, while a pipe or file gets bytes in the
 * console code page, or UTF-8 once SendUtf8ToPipes was called.
 */
#include "messages.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavixcfg {

// The first call only measures and the second fills a buffer of that size; a failed measure gives
// an empty string.
std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

namespace {

Language g_language = Language::English;
bool g_utf8ToPipes = false;

// The same measure-then-convert pattern as Utf8ToWide, toward any code page; an empty or failed
// conversion gives an empty string.
std::string Narrow(const std::wstring& wide, UINT code_page) {
    if (wide.empty())
        return {};
    const int n =
        WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(n, '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The language FindResourceExW is asked for: Chinese means Simplified Chinese, and any other
// Language means English (US).
LANGID LangId(Language language) {
    return language == Language::Chinese ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
                                         : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

// A string table holds its strings in blocks of 16, each a count and then
// that many wide characters; LoadString cannot ask for a language, so the
// block is found and read here.
bool LoadFromTable(Language language, unsigned id, std::wstring* text) {
    HMODULE self = GetModuleHandleW(nullptr);
    // The block number is id / 16 + 1 and the entry within it is id % 16. For example, 1901 is in
    // block 119 (1901 / 16 = 118, plus 1) as its entry 13.
    HRSRC block = FindResourceExW(self, reinterpret_cast<LPCWSTR>(RT_STRING),
                                  MAKEINTRESOURCEW(static_cast<WORD>(id / 16 + 1)), LangId(language));
    if (!block)
        return false;
    HGLOBAL loaded = LoadResource(self, block);
    const DWORD size = SizeofResource(self, block);
    const auto* p = static_cast<const WCHAR*>(LockResource(loaded));
    if (!p)
        return false;
    const WCHAR* end = p + size / sizeof(WCHAR);
    // Each earlier entry is skipped as its count plus that many characters. The bounds check stops
    // a malformed block from walking past the resource.
    for (unsigned i = 0; i < id % 16; ++i) {
        if (p >= end)
            return false;
        p += 1 + *p;
    }
    // A zero count is an empty slot, meaning no string with this number in this language, so the
    // caller falls back. The last test keeps the copy inside the resource.
    if (p >= end || *p == 0 || p + 1 + *p > end)
        return false;
    text->assign(p + 1, *p);
    return true;
}

// The pattern is scanned as UTF-8 bytes, which is sound because no multi-byte UTF-8 sequence
// contains '%' or an ASCII digit. Only one digit is read, so "%10" is argument 1 followed by '0'.
// A number with no argument drops out: "%1 of %2" with {"a"} gives "a of ". A '%' at the end, or
// before any other character, stays as it is.
std::string Fill(const std::wstring& pattern, std::initializer_list<std::string> args) {
    const std::string utf8 = Narrow(pattern, CP_UTF8);
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '%' && i + 1 < utf8.size()) {
            const char next = utf8[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                const size_t n = static_cast<size_t>(next - '1');
                if (n < args.size())
                    out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Only ASCII letters are lowered, so the UTF-8 bytes of 中文 pass unchanged and match the table as
// written.
std::string Lower(std::string word) {
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return word;
}

}  // namespace

bool ParseLanguage(const std::string& word, Language* language) {
    static const struct {
        const char* word;
        Language language;
    } kWords[] = {
        {"en", Language::English},      {"en-us", Language::English}, {"english", Language::English},
        {"zh", Language::Chinese},      {"zh-cn", Language::Chinese}, {"zh_cn", Language::Chinese},
        {"zh-hans", Language::Chinese}, {"chs", Language::Chinese},   {"chinese", Language::Chinese},
        {"中文", Language::Chinese},
    };
    // The match must be exact after lowering. On false, *language is left untouched, which
    // ChooseLanguage relies on to try the next source.
    const std::string lower = Lower(word);
    for (const auto& w : kWords)
        if (lower == w.word) {
            *language = w.language;
            return true;
        }
    return false;
}

Language UserLanguage() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Chinese : Language::English;
}

// The sources are tried in order: the option word, then TAVIX_… the TAVIXCFG_LANG variable, then
// the UI language. The first one understood wins and ends the search.
void ChooseLanguage(const std::string* option_word, std::string* unknown) {
    unknown->clear();
    Language chosen;
    if (option_word) {
        if (ParseLanguage(*option_word, &chosen)) {
            g_language = chosen;
            return;
        }
        *unknown = *option_word;
    }
    // GetEnvironmentVariableA returns 0 when the variable is unset and the needed size when 64
    // bytes are too few. A value of 64 or more characters is therefore ignored, as if unset, and
    // is not reported.
    char value[64];
    const DWORD n = GetEnvironmentVariableA(kLanguageVariable, value, sizeof value);
    if (n > 0 && n < sizeof value) {
        if (ParseLanguage(value, &chosen)) {
            g_language = chosen;
            return;
        }
        // The option's unknown word is reported in preference to the variable's, because *unknown
        // is filled only while it is still empty.
        if (unknown->empty())
            *unknown = value;
    }
    g_language = UserLanguage();
}

Language CurrentLanguage() { return g_language; }
void SetLanguage(Language language) { g_language = language; }

std::string TextIn(Language language, unsigned id, std::initializer_list<std::string> args) {
    std::wstring pattern;
    // A missing block and an empty slot both lead to the English table, so a message absent from
    // zh.rc still shows in English.
    if (!LoadFromTable(language, id, &pattern) && !LoadFromTable(Language::English, id, &pattern))
        return "#" + std::to_string(id);
    return Fill(pattern, args);
}

std::string Text(unsigned id, std::initializer_list<std::string> args) { return TextIn(g_language, id, args); }

std::string Utf8ToConsoleBytes(const std::string& utf8) {
    UINT code_page = GetConsoleOutputCP();
    // GetConsoleOutputCP gives 0 when the process has no console, and the OEM code page is used
    // then.
    if (code_page == 0)
        code_page = GetOEMCP();
    return code_page == CP_UTF8 ? utf8 : Narrow(Utf8ToWide(utf8), code_page);
}

void WriteStd(DWORD which, const std::string& text, Encoding encoding) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty())
        return;
    DWORD mode;
    // GetConsoleMode succeeds only on a console handle, which is how a console is told from a pipe
    // or file. Text that fails to convert writes nothing.
    if (encoding != Encoding::Bytes && GetConsoleMode(h, &mode)) {
        const UINT from = encoding == Encoding::Utf8 ? CP_UTF8 : CP_ACP;
        const int n = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (n <= 0)
            return;
        std::wstring wide(n, L'\0');
        MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
        DWORD done;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
        return;
    }
    // Bytes and Ansi text go out unchanged. Utf8 text is recoded to the console code page unless
    // SendUtf8ToPipes was called.
    const std::string bytes = encoding == Encoding::Utf8 && !g_utf8ToPipes ? Utf8ToConsoleBytes(text) : text;
    const char* p = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    // WriteFile may take fewer bytes than offered, so the loop continues from where it stopped. A
    // failure or a zero-byte write ends it rather than spinning.
    while (left > 0) {
        DWORD done = 0;
        if (!WriteFile(h, p, left, &done, nullptr) || done == 0)
            return;
        p += done;
        left -= done;
    }
}

// There is no call that turns this back off; it affects every later Utf8 write that is not to a
// console.
void SendUtf8ToPipes() { g_utf8ToPipes = true; }

void Say(const std::string& utf8) { WriteStd(STD_OUTPUT_HANDLE, utf8, Encoding::Utf8); }
void SayErr(const std::string& utf8) { WriteStd(STD_ERROR_HANDLE, utf8, Encoding::Utf8); }

}  // namespace tavixcfg
