#!/bin/bash
# An agent folder no one can add a file to (an immutable folder: even root
# cannot create or rename there): a NetbarCfg.ini setter cannot put its new
# copy beside the file, so it fails, the file keeps its bytes and no copy is
# left behind; getters go on. Skipped (77) unless run as root on a file
# system with chattr.
#
#   read_only_folder_test.sh BUILD_DIR
set -u
build="$1"
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root for chattr"; exit 77; }
command -v chattr >/dev/null || { echo "SKIP: no chattr"; exit 77; }
work="$(mktemp -d /tmp/tavix-rofolder.XXXXXX)"
agent="$work/agent"
trap 'chattr -i "$agent" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$agent"
cp "$build/tools/tavixcfg.exe" "$build/tools/TavixConfigSet.dll" "$build/tools/environment.dll" "$agent/"
tool() { (cd "$agent" && TAVIX_ENVIRONMENT_DIR="Z:$work/store" "$build/wine-run.sh" "$agent/tavixcfg.exe" "$@") 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

fail=0
check() {  # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: want '$2', got '$3'"; fail=1; fi
}

tool set LogServerPort 514 >/dev/null; check "the file is made and written" 0 $?
chattr +i "$agent" 2>/dev/null || { echo "SKIP: this file system has no immutable folders"; exit 77; }
before="$(sha256sum "$agent/NetbarCfg.ini" | cut -d' ' -f1)"
listing="$(ls -A "$agent")"
tool set LogServerPort 9000 >/dev/null; check "the setter fails" 1 $?
tool set LogServerAddr 10.0.0.9 >/dev/null; check "a new key fails too" 1 $?
check "the file keeps its bytes" "$before" "$(sha256sum "$agent/NetbarCfg.ini" | cut -d' ' -f1)"
check "no copy is left" "$listing" "$(ls -A "$agent")"
check "readers get the value as it was" 514 "$(tool get LogServerPort)"
chattr -i "$agent"
tool set LogServerPort 9000 >/dev/null; check "writable again: the next write lands" 0 $?
check "the value" 9000 "$(tool get LogServerPort)"
exit $fail
