#!/bin/bash
# A real denial: tavixcfg run by a Unix user other than the store's owner,
# with a Wine prefix of its own, against a store folder and file that root
# owns and that user may not write (Wine then meets "access denied" for
# real). Reads give the stored values, from the copy root keeps for other
# accounts; writes fail with exit status 1 and change nothing, but for a key
# the administrator opened to every account.
# Skipped (77) unless run as root with useradd at hand.
#
#   denial_test.sh BUILD_DIR
set -u
build="$1"
source "$(dirname "$0")/../support/second_account.sh"
second_account

# The agent's folder and the store, owned by root, readable by all.
work="$(mktemp -d /tmp/tavix-denial.XXXXXX)"
trap 'runuser -u "$user" -- env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
chmod 755 "$work"
agent_with_tavixcfg

second_account_prefix

fail=0
check() {  # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: want '$2', got '$3'"; fail=1; fi
}

as_root set CenterPort 8090 >/dev/null; check "root writes" 0 $?
as_root set CenterAddr 10.1.2.3 >/dev/null; check "root writes text" 0 $?
check "the store belongs to root" root "$(stat -c %U "$store/store.dat")"
before="$(sha256sum "$store/store.dat" | cut -d' ' -f1)"

check "$user reads the stored port" 8090 "$(as_user get CenterPort)"
check "$user reads the stored address" 10.1.2.3 "$(as_user get CenterAddr)"
as_user set CenterPort 9999 >/dev/null; check "$user's set fails" 1 $?
as_user set CurrentUser intruder >/dev/null; check "$user's set of a text fails" 1 $?
why="$(cd "$agent" && runuser -u "$user" -- env HOME="$home" WINEPREFIX="$prefix" "${wine_env[@]}" \
  wine "$agent/tavixcfg.exe" set CenterPort 9999 2>&1 >/dev/null | tr -d '\r')"
check "$user is told why" 1 "$(grep -c 'may not change the environment store' <<<"$why")"
as_user unset CenterPort >/dev/null; check "$user's unset fails" 1 $?
as_user store remove Network.CenterAddr >/dev/null; check "$user's remove fails" 1 $?
check "$user lists the keys" "Network.CenterAddr  CenterAddr" "$(as_user store keys | grep CenterAddr)"
check "nothing changed" "$before" "$(sha256sum "$store/store.dat" | cut -d' ' -f1)"
check "no file was added" "readers.dat store.dat store.lock" "$(ls "$store" | sort | tr '\n' ' ' | sed 's/ $//')"
# store.dat is not the user's to open at all, so none of its programs can
# hold it open against root's: the user reads the copy root keeps for it.
runuser -u "$user" -- cat "$store/store.dat" >/dev/null 2>&1; check "$user may not open store.dat" 1 $?
runuser -u "$user" -- cat "$store/readers.dat" >/dev/null 2>&1; check "$user may read readers.dat" 0 $?
changed=yes; runuser -u "$user" -- sh -c ": >>'$store/readers.dat'" 2>/dev/null || changed=no
check "$user may not change readers.dat" no $changed
check "$user's doctor reads the store through it" 1 "$(as_user doctor | grep -c '^ok  *store  .*whole')"
check "root still reads its value" 8090 "$(as_root get CenterPort)"
as_root set CenterPort 8091 >/dev/null; check "root writes after the denied writes" 0 $?
check "$user sees the new value" 8091 "$(as_user get CenterPort)"

# A key the administrator opened: the other user writes it, and only it.
as_user store open CurrentUser >/dev/null; check "$user cannot open a key" 1 $?
as_root store open CurrentUser >/dev/null; check "root opens a key" 0 $?
as_user set CurrentUser customer >/dev/null; check "$user writes the opened key" 0 $?
check "root reads what $user wrote" customer "$(as_root get CurrentUser)"
as_user set CenterPort 9999 >/dev/null; check "$user still cannot write another key" 1 $?
check "the other key kept its value" 8091 "$(as_root get CenterPort)"
as_user store close CurrentUser >/dev/null; check "$user cannot close it" 1 $?
as_root store close CurrentUser >/dev/null; check "root closes it" 0 $?
check "closing kept the value" customer "$(as_user get CurrentUser)"
as_user set CurrentUser again >/dev/null; check "$user cannot write it once closed" 1 $?
exit $fail
