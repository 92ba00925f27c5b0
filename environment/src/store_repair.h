// Checking a mapped store file whole, and mending what fails, so that damage
// costs only the keys it touched.
#pragma once

#include <windows.h>

#include "damage_record.h"
#include "kept_copies.h"
#include "store_format.h"

namespace tavix::environment {

// The header and every entry pass their checks.
bool StoreIsClean(const View& view);

// Under the file's writers' lock: checks the mapped file whole and repairs
// what fails, keeping the file aside before the first change and recording
// what it finds in note (written before the first change too). `damaged`
// says a damage was already found (a wrong size). ENV_OK, ENV_REPAIRED, or
// ENV_FAILED when the store must not be used.
int RepairLocked(const View& view, HANDLE file, KeepAsideOnce& aside, DamageNote& note, bool damaged);

}  // namespace tavix::environment
