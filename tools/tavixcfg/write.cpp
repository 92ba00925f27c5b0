#include "write.h"

#include "file_holders.h"
#include "where.h"

#include <windows.h>

namespace tavixcfg {

const char kWholeNumbers[] = "a whole number from -2147483648 to 2147483647";

std::string WhyNotSettable(const Setting& s) {
    if (!HasSetter(s))
        return std::string("is read-only: ") + s.note;
    if (s.refuseSet)
        return std::string("cannot be set from tavixcfg: it ") + s.note;
    return {};
}

std::string WhyNotText(const Setting& s, const std::string& ansi) {
    if (ansi.size() > kMaxText)
        return "takes at most " + std::to_string(kMaxText) + " bytes of text; this one has " +
               std::to_string(ansi.size());
    if (s.writesTo == Store::ConfigFile && ansi.find_first_of("\r\n") != std::string::npos)
        return "cannot hold a line break: NetbarCfg.ini keeps a value on one line";
    return {};
}

WriteOutcome WriteValue(const Setting& s, const Value& value) {
    WriteOutcome outcome;
    outcome.result = s.writeNumber ? s.writeNumber(value.number)
                                   : s.writeText(value.text.c_str(), static_cast<unsigned>(value.text.size() + 1));
    outcome.reason = GetLastError();
    outcome.ok = s.success == Success::Zero ? outcome.result == 0 : outcome.result != 0;
    return outcome;
}

std::string WriteFailure(const Setting& s, const WriteOutcome& outcome, const std::string& target) {
    const bool held = s.writesTo == Store::ConfigFile && IsHeldByAnother(outcome.reason);
    return std::string("writing ") + s.name + " to " + target + " failed: result " + std::to_string(outcome.result) +
           " (" + (held ? HeldFileReason(FindLocation().configFile) : WriteFailureReason(s, outcome.reason)) + ")";
}

}  // namespace tavixcfg
