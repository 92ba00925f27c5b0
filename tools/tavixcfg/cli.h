// What the commands of tavixcfg share: exit statuses, the JSON they write,
// and the commands that live in files of their own.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tavixcfg {

// Members in the order they were written, as a person reads them.
using Json = nlohmann::ordered_json;

constexpr int kOk = 0;
constexpr int kFailed = 1;      // a store or file refused a write; doctor: a check failed
constexpr int kBadInput = 2;    // and then nothing was written
constexpr int kCannotRead = 3;  // apply: the venue file cannot be read, and nothing was written

int Export(const std::vector<std::string>& args);
int Apply(const std::vector<std::string>& args);
int Doctor(const std::vector<std::string>& args);

}  // namespace tavixcfg
