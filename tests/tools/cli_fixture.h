// What the tests of tavixcfg share: an agent of their own (agent.h), and
// reading what the tool prints, its tables and its JSON.
#pragma once

#include "agent.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tcs_tools_test {

using Json = nlohmann::ordered_json;

// Columns of a table row: separated by two spaces or more.
inline std::vector<std::string> Columns(const std::string& row) {
    std::vector<std::string> cols;
    size_t i = 0;
    while (i < row.size()) {
        size_t end = row.find("  ", i);
        if (end == std::string::npos)
            end = row.size();
        cols.push_back(row.substr(i, end - i));
        i = row.find_first_not_of(' ', end);
        if (i == std::string::npos)
            break;
    }
    return cols;
}

inline Json ParsedJson(const std::string& text) {
    Json doc = Json::parse(text, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << text;
    return doc;
}

// show --json whole: where the agent's files are, and the settings.
inline Json ShowDocument(const Agent& agent) {
    const ToolRun run = agent.Tool({"show", "--json"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const Json doc = ParsedJson(run.out);
    EXPECT_TRUE(doc.is_object() && doc.contains("where") && doc.contains("settings")) << run.out;
    return doc;
}

// Its settings: name -> {value, store, default, settable}.
inline Json ShowJson(const Agent& agent) {
    const Json doc = ShowDocument(agent);
    return doc.is_object() && doc.contains("settings") ? doc["settings"] : Json::object();
}

inline const Json& Entry(const Json& doc, const std::string& name) {
    static const Json missing = Json::object();
    EXPECT_TRUE(doc.contains(name)) << name;
    return doc.contains(name) ? doc[name] : missing;
}

// The whole buffer the probe's getter call left, as hex.
inline std::string ProbeBufferHex(const Agent& agent, const std::string& command) {
    const ToolRun run = agent.Probe({command});
    const std::string line = tcs_test::Lines(run.out).empty() ? "" : tcs_test::Lines(run.out).front();
    return line.substr(line.rfind('\t') + 1);
}

inline std::string Get(const Agent& agent, const std::string& name) {
    const ToolRun run = agent.Tool({"get", name});
    EXPECT_EQ(run.exitCode, 0u) << name << ": " << run.err;
    return run.out.empty() ? "" : run.out.substr(0, run.out.size() - 1);  // without its newline
}

inline std::string StoreFile(const Agent& agent) { return agent.storeDir() + "\\store.dat"; }

// The bytes of the agent's two stores, to show a command changed nothing.
struct Snapshot {
    std::string ini, store;
    bool iniThere, storeThere;
    explicit Snapshot(const Agent& agent)
        : ini(tcs_test::ReadFileText(agent.ConfigFile())),
          store(tcs_test::ReadFileText(StoreFile(agent))),
          iniThere(tcs_test::FileExists(agent.ConfigFile())),
          storeThere(tcs_test::FileExists(StoreFile(agent))) {}
    bool operator==(const Snapshot& o) const {
        return ini == o.ini && store == o.store && iniThere == o.iniThere && storeThere == o.storeThere;
    }
};

// An environment variable of this process, and so of the programs it
// starts, for a scope; nullptr removes it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        char old[1024];
        const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
        had_ = n > 0 && n < sizeof old;
        if (had_)
            old_ = old;
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

inline std::string VenueFile(const Agent& agent, const std::string& name, const std::string& text) {
    const std::string path = agent.dir() + "\\" + name;
    tcs_test::WriteFileText(path, text);
    return path;
}

}  // namespace tcs_tools_test
