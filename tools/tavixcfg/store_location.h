// The environment store's folder as environment.h documents it, worked out
// without asking environment.dll and without creating anything. The one place
// tavixcfg holds the store's location rules: when environment.dll's own
// location unit can be built into the tool, this file gives way to it.
#pragma once

#include <string>

namespace tavixcfg {

// TAVIX_ENVIRONMENT_DIR when set, else <common application data>\Tavix\environment,
// as a full path without a trailing backslash; "" when it cannot be worked out.
std::string DocumentedStoreFolder();

}  // namespace tavixcfg
