#!/bin/bash
# A store someone else put in the store's place: a Unix user other than the
# store's (root), with a Wine prefix of its own, makes the store folder
# first where the folder above lets everyone make folders, with values of
# its choosing. The agent
# (root) never reads those values: its first program sets the folder aside
# under another name and makes a fresh store, and doctor fails until then.
# Skipped (77) unless run as root with useradd at hand.
#
#   planted_store_test.sh BUILD_DIR
set -u
build="$1"
source "$(dirname "$0")/../support/second_account.sh"
second_account
second_account_prefix

work="$(mktemp -d /tmp/tavix-planted.XXXXXX)"
trap 'runuser -u "$user" -- env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
chmod 1777 "$work"  # as %ProgramData%: everyone may make folders
agent_with_tavixcfg

fail=0
check() {  # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: want '$2', got '$3'"; fail=1; fi
}

# The customer's own store, made before the agent's first run.
as_user set CenterPort 6666 >/dev/null; check "$user plants a store" 0 $?
as_user set CenterAddr 6.6.6.6 >/dev/null
check "the planted folder is $user's" "$user" "$(stat -c %U "$store")"
doctor="$(as_root doctor)"; status=$?
check "doctor fails" 1 $status
check "doctor says whose it is" 1 "$(grep -c "store's folder belongs to another account" <<<"$doctor")"
check "root does not read the planted port" 80 "$(as_root get CenterPort)"
check "the planted folder is set aside" "$user" "$(stat -c %U "$store.untrusted-1" 2>/dev/null)"
check "a fresh folder is root's" root "$(stat -c %U "$store")"
as_root set CenterPort 8090 >/dev/null; check "root writes the fresh store" 0 $?
check "root reads its own value" 8090 "$(as_root get CenterPort)"
check "$user reads root's value" 8090 "$(as_user get CenterPort)"
check "the planted address is gone" "" "$(as_root get CenterAddr)"
as_root doctor >/dev/null; check "doctor is content again" 0 $?

# A readers.dat of the customer's in the fresh folder, as one could have
# been planted while an older version let every account change the folder
# (here: the folder opened to everyone for the moment of the planting).
chmod 777 "$store"
runuser -u "$user" -- sh -c "rm -f '$store/readers.dat' && cp '$store.untrusted-1/store.dat' '$store/readers.dat'"
chmod 755 "$store"
check "the planted copy is $user's" "$user" "$(stat -c %U "$store/readers.dat")"
doctor="$(as_root doctor)"; status=$?
check "doctor fails on the copy" 1 $status
check "doctor names the copy" 1 "$(grep -c "readers.dat belongs to another account" <<<"$doctor")"
check "$user does not read its own planted copy" 80 "$(as_user get CenterPort)"
as_root set CenterPort 8091 >/dev/null; check "root writes" 0 $?
check "the planted copy is set aside" "$user" "$(stat -c %U "$store/readers.dat.untrusted-1" 2>/dev/null)"
check "a fresh copy is root's" root "$(stat -c %U "$store/readers.dat")"
check "$user reads root's value through it" 8091 "$(as_user get CenterPort)"
as_root doctor >/dev/null; check "doctor is content once more" 0 $?

exit $fail
