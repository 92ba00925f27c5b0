// EnvInspect's look at the store's files: it changes nothing, and needs no
// EnvOpen.
#pragma once

#include "environment.h"

namespace tavix::environment {

// Fills *report, zeroed by the caller, from the store's files.
void Inspect(EnvInspection* report);

}  // namespace tavix::environment
