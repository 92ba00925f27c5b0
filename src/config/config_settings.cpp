// Settings kept in NetbarCfg.ini: the exports of every row of
// TAVIX_CONFIG_FILE_SETTINGS, made from its facts.
#include "TavixConfigSet.h"

#include "config_file.h"
#include "../settings/settings_list.h"

#include <cstdio>

namespace tavix::config {
namespace {

using settings::Fact;
using settings::Success;

constexpr ConfigKey KeyOf(const Fact& fact) { return {fact.section, fact.key}; }

// Returns 0 when ReadConfigText copied at least one character and -1 otherwise, so a missing or
// empty value and an unusable path all count as failure.
int ReadText(const Fact& fact, char* buffer, unsigned size) {
    return ReadConfigText(KeyOf(fact), buffer, size) != 0 ? 0 : -1;
}

// The stored integer, or fact.initial when the key is missing, is passed through
// settings::ApplyRule with the row's rule and fallback. The result of that call is what every
// getter returns.
long ReadNumber(const Fact& fact) {
    const int stored = ReadConfigInt(KeyOf(fact), static_cast<int>(fact.initial));
    return static_cast<long>(settings::ApplyRule(fact.rule, stored, fact.fallback));
}

// The profile writer's flag, or 0 / -1, as the row says.
int Result(const Fact& fact, BOOL written) {
    // NonZero rows pass the profile writer's BOOL through unchanged. Other rows map success to 0
    // and failure to -1.
    if (fact.setter == Success::NonZero)
        return written;
    return written ? 0 : -1;
}

int WriteText(const Fact& fact, const char* text) { return Result(fact, WriteConfigText(KeyOf(fact), text)); }

// Numbers are written as plain decimal text.
int WriteNumber(const Fact& fact, long value) {
    // On Windows a long is 32 bits, so the longest text is "-2147483648": eleven characters plus
    // the terminator fill the twelve bytes.
    char text[12] = {};  // ten digits, a sign and the terminator
    std::snprintf(text, sizeof text, "%ld", value);
    return WriteText(fact, text);
}

}  // namespace
}  // namespace tavix::config

// The exports of one row, by its type and setter.
#define TAVIX_CONFIG_EXPORTS(name, store, section, key, type, initial, rule, fallback, setter, ...) \
    TAVIX_CONFIG_##type##_##setter(name, tavix::settings::k##name)

// The length argument is ignored, so the text is written up to its terminator. A null text removes
// the key.
#define TAVIX_CONFIG_Text_NonZero(name, fact)                                      \
    int WINAPI tavixconfig::Get##name(char* buffer, unsigned int size) {           \
        return tavix::config::ReadText(fact, buffer, size);                        \
    }                                                                              \
    int WINAPI tavixconfig::Set##name(const char* text, unsigned int /*length*/) { \
        return tavix::config::WriteText(fact, text);                               \
    }
// Same as Text, except that the setter takes a non-const pointer.
#define TAVIX_CONFIG_MutableText_NonZero(name, fact)                         \
    int WINAPI tavixconfig::Get##name(char* buffer, unsigned int size) {     \
        return tavix::config::ReadText(fact, buffer, size);                  \
    }                                                                        \
    int WINAPI tavixconfig::Set##name(char* text, unsigned int /*length*/) { \
        return tavix::config::WriteText(fact, text);                         \
    }
// Get narrows the long from ReadNumber back to int.
#define TAVIX_CONFIG_Int_NonZero(name, fact)                                                              \
    int WINAPI tavixconfig::Get##name(void) { return static_cast<int>(tavix::config::ReadNumber(fact)); } \
    int WINAPI tavixconfig::Set##name(int value) { return tavix::config::WriteNumber(fact, value); }
// Zero rows take the 0 / -1 branch of Result.
#define TAVIX_CONFIG_Time_Zero(name, fact)                                               \
    long WINAPI tavixconfig::Get##name(void) { return tavix::config::ReadNumber(fact); } \
    int WINAPI tavixconfig::Set##name(long value) { return tavix::config::WriteNumber(fact, value); }

// Pastes each row's type and setter into one of the four macros above. A combination without a
// macro does not compile.
TAVIX_CONFIG_FILE_SETTINGS(TAVIX_CONFIG_EXPORTS)

extern "C" int WINAPI SetLogServerAddr_API(const char* text, unsigned int length) {
    // Gives the generated setter a plain C name.
    return tavixconfig::SetLogServerAddr(text, length);
}

extern "C" int WINAPI SetLogServerPort_API(int port) { return tavixconfig::SetLogServerPort(port); }
