// Where this agent's settings live: the host folder with its NetbarCfg.ini
// and agent programs, and the environment store every agent shares.
#pragma once

#include "cli.h"

#include "environment.h"

#include <string>
#include <vector>

namespace tavixcfg {

struct Location {
    std::string hostFolder;  // the folder of tavixcfg.exe: the library's host directory
    std::string configFile;  // NetbarCfg.ini in it
    bool configExists = false;
    std::string storeFolder;  // the environment store's folder
    std::string storeFile;    // store.dat in it
    bool storeExists = false;
    std::string storeProblem;                // StoreLocationProblem() when found (UTF-8); empty when sound
    std::vector<std::string> agentPrograms;  // other programs of the host folder
};
Location FindLocation();
// The lines show prints about it (UTF-8, in the chosen language), and its JSON.
std::vector<std::string> LocationLines(const Location& where);
// Why no program can find the store where TAVIX_ENVIRONMENT_DIR or the
// common application data folder puts it, naming the variable and its value
// (UTF-8); empty when the location is sound.
std::string StoreLocationProblem();
Json LocationJson(const Location& where);

// EnvInspect of the environment.dll in use, when it has one (ordinal 6).
// False when it has none or the call failed.
bool InspectStore(EnvInspection* report);

}  // namespace tavixcfg
