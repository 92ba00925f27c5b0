#!/bin/bash
# The install package as a zip, from a fresh clone on Debian 12 as root:
# installs what is missing, builds only what the package holds and writes
#   build/package/TavixConfigSet-<version>-win32.zip        (the tree that
#                                                  `cmake --install` lays out)
#   build/package/TavixConfigSet-<version>-win32-debug.zip  (the binaries'
#                                                  debug files, same version)
#   build/package/TavixConfigSet-<version>-win32.sha256     (both zips'
#                                                  SHA-256, for `sha256sum -c`)
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"

source "$root/scripts/common.sh"
tcs_prepare_build
cmake --build "$build" --target tcs_shipped
cd "$build"
cpack -G ZIP --config "$build/CPackConfig.cmake"
debug_zip=$(bash "$root/tools/package/debug-zip.sh" "$build" "$build/package")
name=$(basename "$debug_zip" -debug.zip)
(cd "$build/package" && sha256sum "$name.zip" "$name-debug.zip" >"$name.sha256")
echo "$build/package/$name.sha256"
