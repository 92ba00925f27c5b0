// The values tavixcfg knows: one row per value the library serves, with the
// export that reads it, the export that writes it (if any) and where it lives.
#pragma once

#include <string>

namespace tavixcfg {

// Where a value lives. "Derived" values are worked out anew at each call;
// "Process" values live in the memory of the process that loaded the library.
enum class Store { ConfigFile, EnvStore, Derived, Process };

const char* StoreName(Store store);

// How a value is shown: a signed or unsigned 32-bit number, ANSI text, or an
// IPv4 address in network byte order.
enum class Kind { Signed, Unsigned, Text, Address };

enum class IsDefault { No, Yes, NotApplicable };

// How a getter turns what is stored into what a reader gets.
enum class Rule {
    AsWritten,
    NonZeroElseDefault,   // 0 reads as ruleDefault
    PositiveElseDefault,  // 0 and below read as ruleDefault
    ProfileText,          // the profile reader drops blanks and one pair of quotes around it
};

// How show and get spell a number for a person (the JSON keeps the number).
enum class Display {
    Plain,
    Dotted,   // an IPv4 address in network byte order
    Time,     // seconds since 1970 UTC
    Offset,   // signed seconds
};

struct Reading {
    long long number = 0;  // Signed, Unsigned, Address
    std::string text;      // Text
    Store store = Store::Derived;
    IsDefault isDefault = IsDefault::NotApplicable;
};

// What a setter's result means.
enum class Success {
    Zero,     // 0 is success (environment store, handshake times)
    NonZero,  // the profile writer's flag: non-zero is success
};

struct Setting {
    const char* name;       // the exports' noun
    Kind kind;
    Store store;            // where the shown value comes from (CommuAddrStr: where it first looks)
    const char* location;   // store key, or [section] key, or what it is derived from
    Reading (*read)();
    // Writing: exactly one of these, or none for a value with no setter.
    int (*writeNumber)(long value);
    int (*writeText)(const char* text, unsigned length);
    Store writesTo;         // meaningful when there is a setter
    Success success;
    bool refuseSet;         // a setter exists, but setting it from a one-shot tool is pointless
    const char* note;       // said after a successful set, or why set is refused

    // Venue files (export / apply).
    bool carried = false;           // export writes it: a technician takes it to every PC of a venue
    const char* notInFile = nullptr;  // why apply refuses it although set takes it
    // What a reader gets back for a value written (see ReaderGets).
    Rule rule = Rule::AsWritten;
    long ruleDefault = 0;
    Display display = Display::Plain;
};

// Every value, in the order `show` lists them.
extern const Setting kSettings[];
extern const int kSettingCount;

// The setting of that name, matched without regard to case; nullptr if none.
const Setting* FindSetting(const std::string& name);

bool HasSetter(const Setting& s);
// A setter exists and setting it from tavixcfg makes sense.
bool Settable(const Setting& s);
// The getter reads back what the setter wrote (not so for SetupPath and
// UpLoadFilePath, whose getters report folders).
bool ReadsBack(const Setting& s);

// What a reader gets after the value was written.
long ReaderGets(const Setting& s, long written);
std::string ReaderGets(const Setting& s, const std::string& written);

}  // namespace tavixcfg
