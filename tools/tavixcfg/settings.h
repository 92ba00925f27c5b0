// The values tavixcfg knows: one row per value the library serves, with the
// export that reads it, the export that writes it (if any) and where it lives.
#pragma once

#include "../../src/settings/settings_list.h"

#include <string>
#include <utility>

namespace tavixcfg {

// Where a value lives, how a getter turns what is stored into what a reader
// gets, and what a setter returns on success: the library's list of settings.
using Store = tavix::settings::Store;
using Fact = tavix::settings::Fact;
using Rule = tavix::settings::Rule;
using Success = tavix::settings::Success;

// The store's name in JSON and in English ("env store").
const char* StoreName(Store store);

// How a value is shown: a signed or unsigned 32-bit number, ANSI text, or an
// IPv4 address in network byte order.
enum class Kind { Signed, Unsigned, Text, Address };

enum class IsDefault { No, Yes, NotApplicable };

// How show and get spell a number for a person (the JSON keeps the number).
enum class Display {
    Plain,
    Dotted,  // an IPv4 address in network byte order
    Time,    // seconds since 1970 UTC
    Offset,  // signed seconds
};

struct Reading {
    long long number = 0;  // Signed, Unsigned, Address
    std::string text;      // Text
    Store store = Store::Derived;
    IsDefault isDefault = IsDefault::NotApplicable;
};

// One row of the tool: what it takes from the library's list (name, store,
// where it is kept, rule and default, what the setter returns, whether venue
// files carry it, how it is shown, its meaning) and what the tool adds: its
// getter and setter, and notes. Rows of settings whose exports the list makes
// are made from the list; the others by Row() and the modifiers below, so
// each states only what the list does not.
struct Setting {
    const char* name;     // the exports' noun
    const char* meaning;  // one line for people
    const Fact* fact;     // its row of the library's list: default, range, meaning in Chinese
    const char* section;  // its NetbarCfg.ini section; nullptr elsewhere
    const char* key;      // its key in the environment store or NetbarCfg.ini; nullptr when derived
    Kind kind;
    Store store;                // where the shown value comes from (CommuAddrStr: where it first looks)
    std::string location;       // store key, or NetbarCfg.ini [section] key; empty when derived
    unsigned locationNote = 0;  // message: what it is derived from, or how the key is read; 0: none
    Reading (*read)();
    // Writing: exactly one of these, or none for a value with no setter.
    int (*writeNumber)(long value) = nullptr;
    int (*writeText)(const char* text, unsigned length) = nullptr;
    Store writesTo;  // meaningful when there is a setter
    Success success = Success::None;
    bool refuseSet = false;  // a setter exists, but setting it from a one-shot tool is pointless
    unsigned note = 0;       // message said after a successful set, or why set is refused; 0: none

    // Venue files (export / apply).
    bool carried = false;    // export writes it: a technician takes it to every PC of a venue
    unsigned notInFile = 0;  // message: why apply refuses it although set takes it; 0: none
    // What a reader gets back for a value written (see ReaderGets).
    Rule rule = Rule::AsStored;
    long fallback = 0;
    Display display = Display::Plain;

    // The setter; what it returns on success is the list's.
    Setting& Writes(int (*write)(long value));
    Setting& Writes(int (*write)(const char* text, unsigned length));
    Setting& WritesTo(Store target) {
        writesTo = target;
        return *this;
    }
    Setting& Carried() {
        carried = true;
        return *this;
    }
    Setting& Note(unsigned text) {
        note = text;
        return *this;
    }
    Setting& NotInFile(unsigned why) {
        notInFile = why;
        return *this;
    }
    Setting& RefuseSet() {
        refuseSet = true;
        return *this;
    }
    Setting& Shown(Display how) {
        display = how;
        return *this;
    }
    Setting& WhereNote(unsigned note) {
        locationNote = note;
        return *this;
    }
};

// A row from the list's facts of the value: name, meaning, store, where it is
// kept (derived and per-process values say it in where), rule and default,
// what its setter returns, whether venue files carry it and how it is shown.
Setting Row(const Fact& fact, Kind kind, Reading (*read)(), unsigned where = 0);

// Where a stored value is kept: "NetbarCfg.ini [section] key" or the store key.
std::string KeptAt(const Fact& fact);
// Where a setting's value comes from, for a person, in the chosen language.
std::string WhereKept(const Setting& s);

// Every value, in the order `show` lists them.
extern const Setting kSettings[];
extern const int kSettingCount;

// The setting of that name, matched without regard to case; nullptr if none.
const Setting* FindSetting(const std::string& name);
// "unknown name 'X'", with the names it may have meant (UTF-8).
std::string UnknownNameMessage(const std::string& ansi);

// Words of tables and help in the chosen language (UTF-8).
std::string StoreWord(Store store);
std::string KindWord(Kind kind);
// The setting's meaning in the chosen language.
std::string MeaningOf(const Setting& s);

bool HasSetter(const Setting& s);
// A setter exists and setting it from tavixcfg makes sense.
bool Settable(const Setting& s);
// The getter reads back what the setter wrote (not so for SetupPath and
// UpLoadFilePath, whose getters report folders).
bool ReadsBack(const Setting& s);

// Why a write of s failed, from the thread's last error right after its
// setter: the library leaves the reason there.
std::string WriteFailureReason(const Setting& s, unsigned long lastError);

// What a reader gets after the value was written.
long ReaderGets(const Setting& s, long written);
std::string ReaderGets(const Setting& s, const std::string& written);

}  // namespace tavixcfg
