// The one table of tavixcfg: every value of the library's list, with its
// getter and setter. Everything else in the tool is driven by it.
#include "settings.h"

#include "messages/messages.h"
#include "text.h"

#include "TavixConfigSet.h"
#include "environment.h"

#include <windows.h>

#include <cctype>
#include <type_traits>
#include <vector>

namespace tavixcfg {
namespace {

using namespace tavixconfig;

// Text getters get a zero-filled buffer one byte larger than the size they
// are told, so whatever they leave there is terminated. The size is the
// environment store's largest value, so a read never fails for length.
constexpr unsigned kTextBufferSize = ENV_MAX_VALUE;

template <typename R, R(WINAPI* Get)(), const Fact& F>
Reading Number() {
    Reading r;
    r.number = static_cast<long long>(Get());
    r.store = F.store;
    r.isDefault = r.number == tavix::settings::DefaultOf(F) ? IsDefault::Yes : IsDefault::No;
    return r;
}

template <typename R, R(WINAPI* Get)()>
Reading DerivedNumber() {
    Reading r;
    r.number = static_cast<long long>(Get());
    r.store = Store::Derived;
    return r;
}

struct TextResult {
    int result;
    std::string text;
};

TextResult CallText(int(WINAPI* get)(char*, unsigned)) {
    std::vector<char> buffer(kTextBufferSize + 1, '\0');
    const int result = get(buffer.data(), kTextBufferSize);
    return {result, buffer.data()};
}

// A stored text: empty or not there at all counts as the default.
template <int(WINAPI* Get)(char*, unsigned), const Fact& F>
Reading StoredText() {
    const TextResult t = CallText(Get);
    Reading r;
    r.store = F.store;
    if (t.result == 0)
        r.text = t.text;
    r.isDefault = r.text.empty() ? IsDefault::Yes : IsDefault::No;
    return r;
}

template <int(WINAPI* Get)(char*, unsigned)>
Reading DerivedText() {
    Reading r;
    r.text = CallText(Get).text;
    return r;
}

Reading ProberDownLoadHostPortFromSureName() {
    const TextResult t = CallText(GetProberDownLoadHostPortFromSureName);
    Reading r;
    if (t.result != -1)
        r.text = t.text;  // -1: no MeskApi.dll, or it failed
    return r;
}

// The result says where the text came from: a count of 5 or more from the
// configuration file, 0 from the environment store, -1 from neither (the
// buffer then holds the local address, if there is one).
Reading CommuAddrStr() {
    const TextResult t = CallText(GetCommuAddrStr);
    Reading r;
    r.text = t.text;
    if (t.result >= 5) {
        r.store = Store::ConfigFile;
        r.isDefault = IsDefault::No;
    } else if (t.result == 0) {
        r.store = Store::EnvStore;
        r.isDefault = IsDefault::No;
    } else {
        r.store = Store::Derived;
        r.isDefault = IsDefault::Yes;
    }
    return r;
}

Reading CommuAddr() {
    Reading r;
    r.number = GetCommuAddr();
    return r;
}

// A number setter, whatever 32-bit type it takes.
template <typename P>
int CallWith(int(WINAPI* set)(P), long value) {
    return set(static_cast<P>(value));
}

template <auto Set>
int SetNumber(long value) {
    return CallWith(Set, value);
}

int SetSyncTimeMem(long value) {
    setSyncTime(value);
    return 0;
}

// A text setter; SetProberDownLoadHost takes a char*, so it gets a copy.
template <auto Set>
int SetText(const char* text, unsigned length) {
    if constexpr (std::is_invocable_v<decltype(Set), const char*, unsigned>) {
        return Set(text, length);
    } else {
        std::string copy(text);
        return Set(&copy[0], length);
    }
}

// The getter of a row the list makes the exports of, and its setter.
template <auto Get, const Fact& F>
Setting Listed() {
    if constexpr (std::is_invocable_v<decltype(Get), char*, unsigned>) {
        return Row(F, Kind::Text, StoredText<Get, F>);
    } else {
        using R = decltype(Get());
        return Row(F, std::is_signed_v<R> ? Kind::Signed : Kind::Unsigned, Number<R, Get, F>);
    }
}

template <auto Set>
auto Writer() {
    if constexpr (std::is_invocable_v<decltype(Set), char*, unsigned>)
        return &SetText<Set>;
    else
        return &SetNumber<Set>;
}

Display DisplayOf(const Fact& fact) {
    switch (fact.type) {
    case tavix::settings::Type::Time: return Display::Time;
    case tavix::settings::Type::Offset: return Display::Offset;
    case tavix::settings::Type::Address: return Display::Dotted;
    case tavix::settings::Type::Int:
    case tavix::settings::Type::Text: break;
    }
    return Display::Plain;
}

}  // namespace

std::string WhereKept(const Setting& s) {
    if (!s.locationNote)
        return s.location;
    const std::string note = Text(s.locationNote);
    return s.location.empty() ? note : s.location + " (" + note + ")";
}

std::string KeptAt(const Fact& fact) {
    if (fact.store == Store::ConfigFile)
        return std::string("NetbarCfg.ini [") + fact.section + "] " + fact.key;
    return fact.key ? fact.key : "";
}

Setting Row(const Fact& fact, Kind kind, Reading (*read)(), unsigned where) {
    Setting s;
    s.name = fact.name;
    s.meaning = fact.meaning;
    s.fact = &fact;
    s.section = fact.section;
    s.key = fact.key;
    s.kind = kind;
    s.store = fact.store;
    s.location = KeptAt(fact);
    s.locationNote = where;
    s.read = read;
    s.writesTo = fact.store;
    s.success = fact.setter;
    s.carried = fact.venue == tavix::settings::Venue::Exported;
    s.rule = fact.rule;
    s.fallback = static_cast<long>(fact.fallback);
    // An address row shows its own dotted form.
    if (kind != Kind::Address)
        s.display = DisplayOf(fact);
    return s;
}

Setting& Setting::Writes(int (*write)(long value)) {
    writeNumber = write;
    return *this;
}

Setting& Setting::Writes(int (*write)(const char* text, unsigned length)) {
    writeText = write;
    return *this;
}

using namespace tavix::settings;

// A row the list makes the exports of: its getter, and its setter or, when it
// has none, who writes it.
#define TAVIXCFG_LISTED_ROW(name, store, section, key, type, initial, rule, fallback, setter, ...) \
    Listed<Get##name, k##name>() TAVIXCFG_SETTER_##setter(name),
#define TAVIXCFG_SETTER_None(name) .Note(MSG_NOTE_OTHERS_WRITE_IT)
#define TAVIXCFG_SETTER_Zero(name) .Writes(Writer<Set##name>())
#define TAVIXCFG_SETTER_NonZero(name) .Writes(Writer<Set##name>())

const Setting kSettings[] = {
    // Configuration file NetbarCfg.ini in the host directory, then the
    // environment store, shared by every program of the PC.
    TAVIX_CONFIG_FILE_SETTINGS(TAVIXCFG_LISTED_ROW) TAVIX_ENV_STORE_SETTINGS(TAVIXCFG_LISTED_ROW)

    // Settings whose exports do more than read or write one key.
    Row(kLocalHostName, Kind::Text, StoredText<GetLocalHostName, kLocalHostName>)
        .Note(MSG_NOTE_OTHERS_WRITE_IT),
    Row(kCenterTimeSync, Kind::Signed, Number<int, GetCenterTimeSync, kCenterTimeSync>)
        .WhereNote(MSG_WHERE_CENTRE_TIME)
        .Writes(SetNumber<SetCenterTimeSync>)
        .Note(MSG_NOTE_CENTRE_TIME)
        .NotInFile(MSG_NOT_IN_FILE_CENTRE_TIME),
    Row(kTimeOffset, Kind::Unsigned, Number<unsigned long, GetTimeOffset, kTimeOffset>)
        .WhereNote(MSG_WHERE_TIME_OFFSET)
        .Note(MSG_NOTE_OTHERS_WRITE_IT),

    // Worked out anew at each call.
    Row(kSetupPath, Kind::Text, DerivedText<GetSetupPath>, MSG_WHERE_SETUP_PATH)
        .Writes(SetText<SetSetupPath>)
        .WritesTo(Store::EnvStore)
        .Note(MSG_NOTE_SETUP_PATH)
        .NotInFile(MSG_NOT_IN_FILE_SETUP_PATH),
    Row(kUpLoadFilePath, Kind::Text, DerivedText<GetUpLoadFilePath>, MSG_WHERE_UPLOAD_PATH)
        .Writes(SetText<SetUpLoadFilePath>)
        .WritesTo(Store::EnvStore)
        .Note(MSG_NOTE_UPLOAD_PATH)
        .NotInFile(MSG_NOT_IN_FILE_UPLOAD_PATH),
    Row(kLocalAddr, Kind::Text, DerivedText<GetLocalAddr>, MSG_WHERE_LOCAL_ADDR).Note(MSG_NOTE_LOCAL_ADDR),
    Row(kCommuAddrStr, Kind::Text, CommuAddrStr)
        .WhereNote(MSG_WHERE_COMMU_ADDR_STR)
        .Writes(SetText<SetCommuAddrStr>)
        .Note(MSG_NOTE_COMMU_ADDR_STR),
    Row(kCommuAddr, Kind::Address, CommuAddr, MSG_WHERE_COMMU_ADDR).Note(MSG_NOTE_COMMU_ADDR),
    Row(kProberDownLoadHostPortFromSureName, Kind::Text, ProberDownLoadHostPortFromSureName, MSG_WHERE_MESKAPI)
        .Note(MSG_NOTE_MESKAPI),
    Row(kSyncTime, Kind::Unsigned, DerivedNumber<unsigned long, GetSyncTime>, MSG_WHERE_SYNC_TIME)
        .Note(MSG_NOTE_SYNC_TIME),

    // Per process.
    Row(kQQFunc, Kind::Signed, Number<int, GetQQFunc, kQQFunc>, MSG_WHERE_PROCESS)
        .Writes(SetNumber<SetQQFunc>)
        .RefuseSet()
        .Note(MSG_NOTE_PROCESS),
    Row(kP2POnLineStatus, Kind::Signed, Number<int, GetP2POnLineStatus, kP2POnLineStatus>, MSG_WHERE_PROCESS)
        .Writes(SetNumber<SetP2POnLineStatus>)
        .RefuseSet()
        .Note(MSG_NOTE_PROCESS),
    Row(kSyncTimeMem, Kind::Unsigned, Number<unsigned long, GetSyncTimeMem, kSyncTimeMem>, MSG_WHERE_SYNC_TIME_MEM)
        .Writes(SetSyncTimeMem)
        .RefuseSet()
        .Note(MSG_NOTE_PROCESS),
};

const int kSettingCount = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);

const char* StoreName(Store store) {
    switch (store) {
    case Store::ConfigFile: return "config file";
    case Store::EnvStore: return "env store";
    case Store::Derived: return "derived";
    case Store::Process: return "process";
    }
    return "?";
}

std::string StoreWord(Store store) {
    switch (store) {
    case Store::ConfigFile: return Text(MSG_STORE_CONFIG_FILE);
    case Store::EnvStore: return Text(MSG_STORE_ENV);
    case Store::Derived: return Text(MSG_STORE_DERIVED);
    case Store::Process: return Text(MSG_STORE_PROCESS);
    }
    return "?";
}

std::string KindWord(Kind kind) {
    switch (kind) {
    case Kind::Signed: return Text(MSG_KIND_NUMBER);
    case Kind::Unsigned: return Text(MSG_KIND_UNSIGNED);
    case Kind::Text: return Text(MSG_KIND_TEXT);
    case Kind::Address: return Text(MSG_KIND_ADDRESS);
    }
    return "?";
}

std::string MeaningOf(const Setting& s) {
    return CurrentLanguage() == Language::Chinese ? s.fact->meaningZh : s.fact->meaning;
}

bool HasSetter(const Setting& s) { return s.writeNumber != nullptr || s.writeText != nullptr; }

bool Settable(const Setting& s) { return HasSetter(s) && !s.refuseSet; }

bool ReadsBack(const Setting& s) { return s.store != Store::Derived; }

long ReaderGets(const Setting& s, long written) {
    return static_cast<long>(tavix::settings::ApplyRule(s.rule, written, s.fallback));
}

std::string ReaderGets(const Setting& s, const std::string& written) {
    if (s.rule != Rule::ProfileText)
        return written;
    const size_t first = written.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    std::string text = written.substr(first, written.find_last_not_of(" \t") - first + 1);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return text;
}

std::string WriteFailureReason(const Setting& s, unsigned long lastError) {
    const bool store = s.writesTo == Store::EnvStore;
    switch (lastError) {
    case ERROR_ACCESS_DENIED: return Text(store ? MSG_REASON_STORE_DENIED : MSG_REASON_FILE_DENIED);
    case ERROR_OPEN_FAILED: return Text(MSG_REASON_STORE_UNOPENED);
    case ERROR_BUSY: return Text(store ? MSG_REASON_STORE_BUSY : MSG_REASON_FILE_BUSY);
    case ERROR_WRITE_FAULT: return Text(MSG_REASON_FLUSH);
    case ERROR_GEN_FAILURE: return Text(store ? MSG_REASON_STORE_REFUSED : MSG_REASON_REFUSED);
    default: return Text(MSG_REASON_SYSTEM, {std::to_string(lastError)});
    }
}

const Setting* FindSetting(const std::string& name) {
    for (const Setting& s : kSettings) {
        const std::string candidate = s.name;
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(candidate[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return &s;
    }
    return nullptr;
}

}  // namespace tavixcfg

namespace tavixcfg {

std::string UnknownNameMessage(const std::string& ansi) {
    std::vector<std::string> names;
    for (const Setting& s : kSettings)
        names.push_back(s.name);
    return UnknownWordMessage(ansi, names, MSG_UNKNOWN_NAME, MSG_UNKNOWN_NAME_SUGGEST);
}

}  // namespace tavixcfg
