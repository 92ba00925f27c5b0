// The one way set and apply write a value: the checks every value passes,
// the setter's call, and what its result means.
#pragma once

#include "settings.h"

#include "environment.h"

#include <string>

namespace tavixcfg {

// The longest text set and apply accept: with its terminating zero it must
// fit the environment store's largest value, and it must read back whole
// through the tool's own read buffer. Both come to the same figure.
constexpr size_t kMaxText = ENV_MAX_VALUE - 1;

// What a number setter takes, as messages name it.
extern const char kWholeNumbers[];

// Why the setting takes no value from tavixcfg, a UTF-8 sentence with its
// name first ("CenterAddr is read-only: ..."); "" when it takes one.
std::string NotSettable(const Setting& s);
// The same without the name in front, to follow it.
std::string WhyNotSettable(const Setting& s);
// Why the text cannot be written to the setting as it stands (too long, a
// line break for NetbarCfg.ini), to follow its name; "" when it can. The
// checks of CheckValue (check.h) with allowOutOfRange, until apply calls it.
std::string WhyNotText(const Setting& s, const std::string& ansi);

// A value that passed the checks: a number for a number setter, else ANSI text.
struct Value {
    long number = 0;
    std::string text;
};

struct WriteOutcome {
    bool ok = false;
    int result = 0;            // the setter's own result
    unsigned long reason = 0;  // the thread's last error right after it
};

// Calls the setter: a number as it is, a text with its terminating zero, so
// every reader of the store gets a terminated text.
WriteOutcome WriteValue(const Setting& s, const Value& value);

// Where a write of s goes, for a message (UTF-8, in the chosen language).
struct Location;
std::string WriteTarget(const Setting& s, const Location& where);

// "writing NAME to TARGET failed: result R (why)", UTF-8; TARGET in UTF-8.
std::string WriteFailure(const Setting& s, const WriteOutcome& outcome, const std::string& target);

}  // namespace tavixcfg
