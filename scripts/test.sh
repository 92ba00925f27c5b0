#!/bin/bash
# Builds everything and runs every test under Wine, from a fresh clone:
# installs what is missing first. Usage: scripts/test.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

source "$root/scripts/common.sh"
tcs_prepare_build
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
