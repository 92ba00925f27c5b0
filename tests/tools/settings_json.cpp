// Prints the library's list of settings as JSON, for the checks of the
// documents against it. Built for the build machine: the list is plain C++.
#include "settings/settings_list.h"

#include <cstdio>
#include <string>

namespace {

using namespace tavix::settings;

// Gives a JSON string literal, or the bare word null for a null pointer, so a missing text such as
// an absent section or key comes out as JSON null; for example a"b becomes "a\"b".
std::string Quoted(const char* text) {
    if (!text)
        return "null";
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        // Only a quote or a backslash gets a backslash before it; every other byte, including
        // bytes above ASCII, is copied as it is.
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

// Each of these word functions maps an enumerator to its own spelling; the "?" after the switch is
// reached only by a value outside the enumerators listed.
const char* StoreWord(Store store) {
    switch (store) {
    case Store::ConfigFile: return "ConfigFile";
    case Store::EnvStore: return "EnvStore";
    case Store::Derived: return "Derived";
    case Store::Process: return "Process";
    }
    return "?";
}

const char* TypeWord(Type type) {
    switch (type) {
    case Type::Int: return "Int";
    case Type::Time: return "Time";
    case Type::Offset: return "Offset";
    case Type::Address: return "Address";
    case Type::Text: return "Text";
    }
    return "?";
}

const char* RuleWord(Rule rule) {
    switch (rule) {
    case Rule::AsStored: return "AsStored";
    case Rule::GreaterThanZero: return "GreaterThanZero";
    case Rule::NonZero: return "NonZero";
    case Rule::ProfileText: return "ProfileText";
    }
    return "?";
}

const char* SuccessWord(Success success) {
    switch (success) {
    case Success::None: return "None";
    case Success::Zero: return "Zero";
    case Success::NonZero: return "NonZero";
    }
    return "?";
}

const char* VenueWord(Venue venue) {
    switch (venue) {
    case Venue::No: return "No";
    case Venue::Applied: return "Applied";
    case Venue::Exported: return "Exported";
    }
    return "?";
}

}  // namespace

int main() {
    std::printf("[\n");
    // kAll must be an array, not a pointer, for this division to give its number of entries.
    const size_t count = sizeof kAll / sizeof kAll[0];
    for (size_t i = 0; i < count; ++i) {
        const Fact& f = kAll[i];
        // One object per line, with a comma after every entry but the last, so the output parses
        // as one JSON array; "default" comes from DefaultOf(f), not from a field of the entry.
        std::printf(
            "  {\"name\": %s, \"store\": \"%s\", \"section\": %s, \"key\": %s, \"type\": \"%s\", "
            "\"initial\": %lld, \"rule\": \"%s\", \"fallback\": %lld, \"default\": %lld, \"setter\": \"%s\", "
            "\"venue\": \"%s\", \"min\": %lld, \"max\": %lld, \"meaning\": %s, \"meaning_zh\": %s}%s\n",
            Quoted(f.name).c_str(), StoreWord(f.store), Quoted(f.section).c_str(), Quoted(f.key).c_str(),
            TypeWord(f.type), f.initial, RuleWord(f.rule), f.fallback, DefaultOf(f), SuccessWord(f.setter),
            VenueWord(f.venue), f.min, f.max, Quoted(f.meaning).c_str(), Quoted(f.meaningZh).c_str(),
            i + 1 < count ? "," : "");
    }
    std::printf("]\n");
    return 0;
}
