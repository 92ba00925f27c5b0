// The environment store's own commands of tavixcfg: returning a setting to
// its default, listing and removing keys, and opening keys to every account.
#pragma once

#include <string>
#include <vector>

namespace tavixcfg {

// Runs args when args[0] is one of these commands (matched without regard
// to case) and returns the exit status; returns -1 for any other command.
//   unset NAME          removes the setting's key: the library's default again
//   store keys          lists every key of the store, with the setting it is
//   store remove KEY    removes one key, exactly as spelled
//   store open KEY      lets every account write the key (an installer's
//                       step; KEY may be a setting's NAME)
//   store close KEY     only the Administrators and LocalSystem again
//   store acknowledge   shows the loss the store's repairs recorded and
//                       takes note of it, so export works again
int RunStoreCommand(const std::vector<std::string>& args);

// The lines `tavixcfg help` shows for them.
extern const char kStoreUsage[];

}  // namespace tavixcfg
