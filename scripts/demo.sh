#!/bin/bash
# The main job, from a fresh clone on Debian 12 as root: installs what is
# missing, builds TavixConfigSet.dll, environment.dll and tavixcfg.exe,
# stages a demo agent folder with them, sets a few values through tavixcfg
# and shows them, exports them as a venue file and applies that file to a
# second agent folder, then asks doctor. Usage: scripts/demo.sh [build-dir]
#
# The agent folder is build/demo/agent. Its NetbarCfg.ini lands there (the
# library's host directory is the folder of the running program), and so
# does its environment store: TAVIX_ENVIRONMENT_DIR points environment.dll
# at build/demo/agent/environment instead of the shared ProgramData folder,
# so the demo starts from nothing each time and touches nothing else.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"

source "$root/scripts/common.sh"
tcs_prepare_build
cmake --build "$build" --target tavixcfg
[ -x "$build/wine-run.sh" ] || { echo "demo: $build has no wine-run.sh (configured with TCS_BUILD_TESTS=OFF?)" >&2; exit 1; }

agent="$build/demo/agent"
rm -rf "$build/demo"
mkdir -p "$agent"
cp "$build/tools/tavixcfg.exe" "$build/tools/TavixConfigSet.dll" "$build/tools/environment.dll" "$agent/"
export TAVIX_ENVIRONMENT_DIR="Z:$agent/environment"

# Runs tavixcfg in the current agent folder; a refusal or a failed check is
# part of the show, so its status is printed, not fatal.
tavixcfg() {
  echo "\$ tavixcfg $*"
  local status=0
  (cd "$agent" && "$build/wine-run.sh" "$agent/tavixcfg.exe" "$@") 2>&1 | tr -d '\r' || status=$?
  [ "$status" = 0 ] || echo "(exit status $status)"
  return 0
}

echo "demo agent folder: $agent"
echo
tavixcfg set CenterAddr 10.8.0.1
tavixcfg set CenterPort 9000
tavixcfg set UnitIdentity 3301020001
tavixcfg set CurrentUser netbar-07
tavixcfg set SnapScreenFrequency 30
tavixcfg set LogServerAddr 10.8.0.2
tavixcfg set LogServerPort 514
tavixcfg set CommuAddrStr 192.168.10.7
echo
tavixcfg get CenterPort
echo
tavixcfg show
echo
tavixcfg show --json
echo
echo "\$ cat $agent/NetbarCfg.ini"
tr -d '\r' <"$agent/NetbarCfg.ini"
echo
echo "agent folder:"
(cd "$agent" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./|  |')

# The same settings for a whole venue: export them here, apply them to a
# second PC (a second agent folder with its own store), twice.
echo
tavixcfg export venue.json
echo "\$ cat venue.json"
tr -d '\r' <"$agent/venue.json"
second="$build/demo/agent2"
mkdir -p "$second"
cp "$agent/tavixcfg.exe" "$agent/TavixConfigSet.dll" "$agent/environment.dll" "$agent/venue.json" "$second/"
agent="$second"
export TAVIX_ENVIRONMENT_DIR="Z:$agent/environment"
echo
echo "second agent folder: $agent"
tavixcfg apply venue.json --check
tavixcfg apply venue.json
tavixcfg apply venue.json --json
echo
tavixcfg doctor
