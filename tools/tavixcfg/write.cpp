/*
 * Decides whether tavixcfg may write a setting, calls the setting's setter, and phrases the
 * result. NotSettable gives a full sentence. WhyNotSettable and WhyNotText strip the setting's
 * name so their reason can follow it. WriteValue records the setter's result and last error
 * together. WriteTarget and WriteFailure use that outcome to name where a write went and why it
 * failed.
 */
#include "write.h"

#include "check.h"
#include "file_holders.h"
#include "messages/messages.h"
#include "text.h"
#include "where.h"

#include <windows.h>

namespace tavixcfg {

// The range of a 32-bit signed int.
const char kWholeNumbers[] = "a whole number from -2147483648 to 2147483647";

namespace {

// A sentence that begins with the setting's name, without it.
std::string AfterName(const Setting& s, const std::string& sentence) {
    // For example, name "CenterAddr" and "CenterAddr is read-only: x" give "is read-only: x". A
    // sentence without the name and a space at its start comes back unchanged, and "" stays "".
    const std::string prefix = std::string(s.name) + " ";
    return sentence.compare(0, prefix.size(), prefix) == 0 ? sentence.substr(prefix.size()) : sentence;
}

}  // namespace

std::string NotSettable(const Setting& s) {
    // A missing setter is checked first, so such a setting reads as read-only even if refuseSet is
    // also set.
    if (!HasSetter(s))
        return Text(MSG_READ_ONLY, {s.name, s.note ? Text(s.note) : ""});
    if (s.refuseSet)
        return Text(MSG_NOT_FROM_TOOL, {s.name, s.note ? Text(s.note) : ""});
    return {};
}

std::string WhyNotSettable(const Setting& s) { return AfterName(s, NotSettable(s)); }

std::string WhyNotText(const Setting& s, const std::string& ansi) {
    const CheckedValue checked = CheckValue(s, ansi, true);
    return checked.ok ? std::string() : AfterName(s, checked.reason);
}

WriteOutcome WriteValue(const Setting& s, const Value& value) {
    WriteOutcome outcome;
    // A number setter is used when present. Text is passed with its terminating zero counted, so
    // "abc" is sent as 4.
    outcome.result = s.writeNumber ? s.writeNumber(value.number)
                                   : s.writeText(value.text.c_str(), static_cast<unsigned>(value.text.size() + 1));
    // Read straight after the setter, before any other call can overwrite the thread's last error.
    outcome.reason = GetLastError();
    // Success::Zero setters report success with 0; all others report it with any non-zero result.
    outcome.ok = s.success == Success::Zero ? outcome.result == 0 : outcome.result != 0;
    return outcome;
}

std::string WriteTarget(const Setting& s, const Location& where) {
    if (s.writesTo == Store::ConfigFile)
        return Text(MSG_TARGET_CONFIG, {AnsiToUtf8(where.hostFolder)});
    return where.storeFolder.empty() ? Text(MSG_TARGET_STORE)
                                     : Text(MSG_TARGET_STORE_IN, {AnsiToUtf8(where.storeFolder)});
}

std::string WriteFailure(const Setting& s, const WriteOutcome& outcome, const std::string& target) {
    // A store no program can find fails every write alike: say why, naming
    // the variable that put it there, rather than the last error it left.
    const std::string misplaced = s.writesTo == Store::EnvStore ? StoreLocationProblem() : std::string();
    // A file held by another program is only considered for NetbarCfg.ini writes. A store location
    // problem takes precedence over it, and the setter's own error comes last.
    const bool held = s.writesTo == Store::ConfigFile && IsHeldByAnother(outcome.reason);
    const std::string reason = !misplaced.empty() ? misplaced
                               : held             ? HeldFileReason(FindLocation().configFile)
                                                  : WriteFailureReason(s, outcome.reason);
    return Text(MSG_WRITE_FAILED, {s.name, target, std::to_string(outcome.result), reason});
}

}  // namespace tavixcfg
