// Text helpers of tavixcfg: number parsing, matching words, code page
// conversions, and output that shows ANSI text right on a console as well as
// in a pipe.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// A whole decimal number with an optional sign that fits a signed 32-bit
// integer; false for anything else (empty, spaces, hex, too large).
bool ParseInt32(const std::string& text, long* value);

// Command and option words match without regard to case.
bool SameWord(const std::string& a, const char* b);

// Text in the system's ANSI code page as UTF-8. Bytes the code page cannot
// map come out as the code page's replacement character, so the result is
// always valid UTF-8.
std::string AnsiToUtf8(const std::string& ansi);

// Wide text in the system's ANSI code page, only when the code page holds
// every character exactly: no best-fit stand-in (a full-width 5 for 5), no
// default character ('?'). False otherwise.
bool WideToAnsiExact(const std::wstring& wide, std::string* ansi);
// The same for UTF-8 text (from a JSON file); false also for bad UTF-8.
bool Utf8ToAnsiExact(const std::string& utf8, std::string* ansi);
// Wide text as UTF-8.
std::string WideToUtf8(const std::wstring& wide);
// Wide text for a message: characters outside printable ASCII as \u{XXXX}.
std::string EscapedWide(const std::wstring& wide);

// Seconds since 1970 UTC as local date and time, "2026-12-12 15:04:05".
std::string LocalDateTime(long long seconds);
// Signed seconds with a sign and a unit a person reads: "+3725 s (1 h 2 min 5 s)".
std::string SignedSeconds(long long seconds);

// Control bytes as \xNN so one value stays on one line of a table; every
// other byte as it is.
std::string Printable(const std::string& ansi);

// Writes ANSI text to standard output or error. On a console the text goes
// through the wide-character interface, so it shows right whatever the
// console's own code page; in a pipe or file the bytes go out unchanged.
void WriteOut(const std::string& ansi);
void WriteErr(const std::string& ansi);
// Writes bytes to standard output unchanged (UTF-8 JSON).
void WriteRaw(const std::string& bytes);

// One line on standard error, "tavixcfg: " first, and status back. The
// message is UTF-8 (Text gives it; ANSI input it repeats goes through
// AnsiToUtf8 first); its control characters are escaped, so it stays one line.
int Fail(int status, const std::string& utf8);
// The same for a message in the ANSI code page.
int FailAnsi(int status, const std::string& ansi);

// What a mistyped word most likely meant, at most four: the candidates that
// start with it or it starts with (without regard to case), else the nearest
// by edit distance when that is small for the word's length; none when
// nothing is close.
std::vector<std::string> Suggestions(const std::string& typed, const std::vector<std::string>& candidates);

// The message for a word that names nothing (ANSI): unknownId with the word,
// or suggestId with the word and the candidates it may have meant.
std::string UnknownWordMessage(const std::string& ansi, const std::vector<std::string>& candidates, unsigned unknownId,
                               unsigned suggestId);

// Columns a UTF-8 text takes on a console: two for each East Asian wide
// character, one for every other.
size_t DisplayWidth(const std::string& utf8);
// The text cut to at most that many columns, "..." at the end when cut.
std::string CutToWidth(const std::string& utf8, size_t columns);

}  // namespace tavixcfg
