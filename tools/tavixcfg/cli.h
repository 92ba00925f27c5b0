// What the commands of tavixcfg share: exit statuses, messages, where the
// agent's files are, and how a value is spelled for a person and in JSON.
#pragma once

#include "settings.h"

#include "environment.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tavixcfg {

// Members in the order they were written, as a person reads them.
using Json = nlohmann::ordered_json;

constexpr int kOk = 0;
constexpr int kFailed = 1;  // a store or file refused a write; doctor: a check failed
constexpr int kStoreFailed = kFailed;
constexpr int kBadInput = 2;  // and then nothing was written

// The longest text set and apply accept: with its terminating zero it must
// fit the environment store's largest value, and it must read back whole
// through the tool's own read buffer. Both come to the same figure.
constexpr size_t kMaxText = ENV_MAX_VALUE - 1;

// One line on standard error, "tavixcfg: " first. Control characters of the
// message (from the input it repeats) are escaped, so it stays one line.
int Fail(int status, const std::string& message);

// Where this agent's settings live.
struct Location {
    std::string hostFolder;  // the folder of tavixcfg.exe: the library's host directory
    std::string configFile;  // NetbarCfg.ini in it
    bool configExists = false;
    std::string storeFolder;  // the environment store's folder
    std::string storeFile;    // store.dat in it
    bool storeExists = false;
    std::vector<std::string> agentPrograms;  // other programs of the host folder
};
Location FindLocation();
// The lines show and doctor print about it, and its JSON.
std::vector<std::string> LocationLines(const Location& where);
Json LocationJson(const Location& where);

// EnvInspect of the environment.dll in use, when it has one (ordinal 6).
// False when it has none or the call failed.
bool InspectStore(EnvInspection* report);

// While it lives, the environment store is unavailable to this process
// (until an open succeeds, the store takes its folder anew at each open), so
// the library's getters give what a reader gets from an empty store, their
// defaults, and nothing is created. Used where the store does not exist yet
// and a command must not make it.
class StoreKeptClosed {
public:
    StoreKeptClosed();
    ~StoreKeptClosed();
    StoreKeptClosed(const StoreKeptClosed&) = delete;
    StoreKeptClosed& operator=(const StoreKeptClosed&) = delete;

private:
    bool hadValue_ = false;
    std::string value_;
};

// The value as show and get print it (ANSI text, readable numbers).
std::string Shown(const Setting& s, const Reading& r);
// The value as JSON: numbers as numbers, text as UTF-8, an address as text.
Json ValueJson(const Setting& s, const Reading& r);
// The readable text beside a number, or "" when the number says it all.
std::string Readable(const Setting& s, long long number);

int Export(const std::vector<std::string>& args);
int Apply(const std::vector<std::string>& args);
int Doctor(const std::vector<std::string>& args);

// Command and option words match without regard to case.
bool SameWord(const std::string& a, const char* b);

}  // namespace tavixcfg
