#!/bin/bash
# A store folder that lets every account write it, and whose security
# cannot be changed (an immutable folder): the store does not trust it, so
# it reads but does not write; once the security can be changed again, the
# next writer repairs it and writes. Skipped (77) unless run as root on a
# file system with chattr.
#
#   weak_folder_test.sh BUILD_DIR
set -u
build="$1"
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root for chattr"; exit 77; }
command -v chattr >/dev/null || { echo "SKIP: no chattr"; exit 77; }
work="$(mktemp -d /tmp/tavix-weak.XXXXXX)"
store="$work/store"
trap 'chattr -i "$store" 2>/dev/null; rm -rf "$work"' EXIT
agent="$work/agent"
mkdir -p "$agent"
cp "$build/tools/tavixcfg.exe" "$build/tools/TavixConfigSet.dll" "$build/tools/environment.dll" "$agent/"
tool() { (cd "$agent" && TAVIX_ENVIRONMENT_DIR="Z:$store" "$build/wine-run.sh" "$agent/tavixcfg.exe" "$@") 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

fail=0
check() {  # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: want '$2', got '$3'"; fail=1; fi
}

tool set CenterPort 8090 >/dev/null; check "a store is made and written" 0 $?
chmod 777 "$store"
chattr +i "$store" 2>/dev/null || { echo "SKIP: this file system has no immutable folders"; exit 77; }
before="$(sha256sum "$store/store.dat" | cut -d' ' -f1)"
tool set CenterPort 9000 >/dev/null; check "no write into a folder everyone may change" 1 $?
check "reads go on" 8090 "$(tool get CenterPort)"
check "nothing changed" "$before" "$(sha256sum "$store/store.dat" | cut -d' ' -f1)"
chattr -i "$store"
tool set CenterPort 9000 >/dev/null; check "the next writer repairs the folder and writes" 0 $?
check "the folder is no longer writable by others" "" "$(find "$store" -maxdepth 0 -perm -o+w)"
check "the value" 9000 "$(tool get CenterPort)"
exit $fail
