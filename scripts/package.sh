#!/bin/bash
# The install package as a zip, from a fresh clone on Debian 12 as root:
# installs what is missing, builds only what the package holds and writes
#   build/package/TavixConfigSet-<version>-win32.zip        (the tree that
#                                                  `cmake --install` lays out)
#   build/package/TavixConfigSet-<version>-win32-debug.zip  (the binaries'
#                                                  debug files, same version)
# Usage: scripts/package.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"

source "$root/scripts/common.sh"
tcs_prepare_build
cmake --build "$build" --target tcs_shipped
cd "$build"
cpack -G ZIP --config "$build/CPackConfig.cmake"
bash "$root/tools/package/debug-zip.sh" "$build" "$build/package"
