// The environment store's own commands of tavixcfg: returning a setting to
// its default, and listing and removing keys.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// Runs args when args[0] is one of these commands (matched without regard
// to case) and returns the exit status; returns -1 for any other command.
//   unset NAME          removes the setting's key: the library's default again
//   store keys          lists every key of the store, with the setting it is
//   store remove KEY    removes one key, exactly as spelled
int RunStoreCommand(const std::vector<std::string>& args);

// The lines `tavixcfg help` shows for them.
extern const char kStoreUsage[];

}  // namespace tavixcfg
