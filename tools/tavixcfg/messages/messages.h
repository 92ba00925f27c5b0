// What tavixcfg says to a person, in the person's language: English or
// Simplified Chinese, from the program's own string tables (en.rc, zh.rc).
//
// Text inside the program is UTF-8. Say and SayErr write it to a console
// through the wide-character interface, and elsewhere (a pipe, a file) in
// the console's code page; JSON goes out as UTF-8 bytes through WriteRaw.
#pragma once

#include "message_ids.h"

#include <initializer_list>
#include <string>

namespace tavixcfg {

enum class Language { English, Chinese };

// "en", "english", "zh", "zh-cn", "chs", "chinese", "中文" (any case); false
// for anything else.
bool ParseLanguage(const std::string& word, Language* language);

// The language of the user's interface: Chinese for any Chinese UI
// language, English for every other.
Language UserLanguage();

// The variable that chooses the language when no --lang is given.
constexpr char kLanguageVariable[] = "TAVIXCFG_LANG";

// Chooses the language for the rest of the run: the option's word when one
// was given, else the variable's, else the user's UI language. A word that
// names no language leaves the choice to the next source and is reported
// in *unknown (an empty text when every word was understood).
void ChooseLanguage(const std::string* option_word, std::string* unknown);
Language CurrentLanguage();
void SetLanguage(Language language);

// A message in the current language, UTF-8, with %1 ... %9 replaced by the
// arguments (UTF-8 too). "%%" stands for "%". A number the tables lack
// gives "#<number>", so a missing text shows rather than vanishes.
std::string Text(unsigned id, std::initializer_list<std::string> args = {});
// The same message in a given language.
std::string TextIn(Language language, unsigned id, std::initializer_list<std::string> args = {});

// Writes UTF-8 text to standard output or error (see above).
void Say(const std::string& utf8);
void SayErr(const std::string& utf8);

// The one writer of standard output and error (which: STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE). A console gets Ansi and Utf8 text through the
// wide-character interface; elsewhere Utf8 text goes out in the console's
// code page, Ansi text and Bytes unchanged (a stored value's own bytes,
// JSON's UTF-8).
enum class Encoding { Ansi, Utf8, Bytes };
void WriteStd(unsigned long which, const std::string& text, Encoding encoding);

// For a program that catches its own output in pipes (the settings window):
// Utf8 text then goes to a pipe or file as UTF-8, not in a code page.
void SendUtf8ToPipes();

// UTF-8 text as the wide-character interface takes it ("" for bad UTF-8).
std::wstring Utf8ToWide(const std::string& utf8);

// UTF-8 text in the console's output code page (the OEM code page when the
// program has no console): what Say writes to a pipe or a file.
std::string Utf8ToConsoleBytes(const std::string& utf8);

}  // namespace tavixcfg
