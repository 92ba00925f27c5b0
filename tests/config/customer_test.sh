#!/bin/bash
# A customer's account against the agent's NetbarCfg.ini: a Unix user other
# than the agent's, with a Wine prefix of its own, in an agent folder that
# root owns and where every account may add files but remove only its own
# (a sticky folder, as a Windows folder that lets users create files but
# not delete others'). Names planted where writers make their copies never
# stop a write; a NetbarCfg.ini the customer made with rights for everyone
# loses them at the agent's next write; doctor says who may change the
# folder and the file. A program holding the file open (in the agent's own
# wineserver: share modes do not cross wineservers) makes writes fail with
# a reason that says so, and doctor says so too. Skipped (77) unless run as
# root with useradd at hand.
#
#   customer_test.sh BUILD_DIR
set -u
build="$1"
source "$(dirname "$0")/../support/second_account.sh"
second_account

work="$(mktemp -d /tmp/tavix-customer.XXXXXX)"
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
agent="$work/agent"
mkdir -p "$agent"
cp "$build/tools/tavixcfg.exe" "$build/tools/TavixConfigSet.dll" "$build/tools/environment.dll" \
  "$build/testbin/config_child.exe" "$agent/"
chmod -R a+rX "$agent"
chmod 1777 "$agent"

wine_env=(WINEARCH=win32 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" "TAVIX_ENVIRONMENT_DIR=Z:$work/store")
as_root() { (cd "$agent" && env "${wine_env[@]}" "$build/wine-run.sh" "$agent/tavixcfg.exe" "$@") 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
root_err() { (cd "$agent" && env "${wine_env[@]}" "$build/wine-run.sh" "$agent/tavixcfg.exe" "$@") 2>&1 >/dev/null | tr -d '\r'; }
as_user() { (cd "$agent" && runuser -u "$user" -- env HOME="$home" "$@"); }

fail=0
check() {  # check WHAT WANT GOT
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: want '$2', got '$3'"; fail=1; fi
}
doctor_says() { as_root doctor | grep -c "$1"; }

# Folders under the names of the copies, earlier fixed ones and the present
# form, each with a file of the customer's inside.
for name in NetbarCf0.tmp NetbarCf1.tmp NetbarCf2.tmp NetbarCf3.tmp NetbarCf4.tmp NetbarCf5.tmp NetbarCf6.tmp \
  NetbarCf7.tmp NetbarCf8.tmp NetbarCf9.tmp Nb0000000.tmp Nbvvvvvvv.tmp; do
  as_user mkdir "$agent/$name" && as_user touch "$agent/$name/inside"
done
for port in 501 502 503; do
  as_root set LogServerPort $port >/dev/null; check "a write with the copies' names taken ($port)" 0 $?
done
check "the value" 503 "$(as_root get LogServerPort)"
check "the customer's folders stay" 12 "$(find "$agent" -mindepth 1 -maxdepth 1 -type d | wc -l)"
check "no copy of the writer's is left" 0 "$(find "$agent" -maxdepth 1 -type f -name '*.tmp' | wc -l)"
check "doctor warns: others may add files to the folder" 1 "$(doctor_says '^warning  folder security .*may add files')"

# NetbarCfg.ini made by the customer first, with rights for everyone.
rm -f "$agent/NetbarCfg.ini"
as_user sh -c "printf '[Network]\r\nLogServerPort=1\r\n' > '$agent/NetbarCfg.ini' && chmod 666 '$agent/NetbarCfg.ini'"
check "doctor warns: others may change NetbarCfg.ini" 1 "$(doctor_says '^warning  folder security .*NetbarCfg.ini: .*may change it')"
as_root set LogServerPort 514 >/dev/null; check "the agent writes it" 0 $?
check "it is the agent's now" root "$(stat -c %U "$agent/NetbarCfg.ini")"
check "no one else may write it" "" "$(find "$agent/NetbarCfg.ini" -perm /022)"
edit="$(as_user sh -c "printf '[Network]\r\nLogServerPort=6666\r\n' > '$agent/NetbarCfg.ini'" 2>/dev/null && echo made || echo refused)"
check "the customer's edit afterwards is refused" refused "$edit"
check "the value stays the agent's" 514 "$(as_root get LogServerPort)"
check "doctor no longer warns about the file" 0 "$(doctor_says 'NetbarCfg.ini: .*may change it')"

# As a venue should have it: only the administrators add files.
chmod 755 "$agent"
check "doctor: the folder as it should be" 1 "$(doctor_says '^ok       folder security ')"

# A program holding the file open, sharing reading only.
holding="$work/holding"
(cd "$agent" && exec env "${wine_env[@]}" "$build/wine-run.sh" "$agent/config_child.exe" hold NetbarCfg.ini 1 120) \
  >"$holding" 2>/dev/null &
holder=$!
for _ in $(seq 1 300); do grep -q holding "$holding" 2>/dev/null && break; sleep 0.2; done
check "the file is held" 1 "$(grep -c holding "$holding")"
before="$(sha256sum "$agent/NetbarCfg.ini" | cut -d' ' -f1)"
as_root set LogServerPort 515 >/dev/null; check "a write while it is held fails" 1 $?
why="$(root_err set LogServerPort 516)"
check "the reason names the hold" 1 "$(grep -c 'another program holds the file open' <<<"$why")"
check "the reason does not blame the account" 0 "$(grep -c 'may not write' <<<"$why")"
check "the file is as it was" "$before" "$(sha256sum "$agent/NetbarCfg.ini" | cut -d' ' -f1)"
check "doctor says it is held" 1 "$(doctor_says '^warning  folder security .*held open by another program')"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; holder=""
for _ in $(seq 1 50); do as_root set LogServerPort 517 >/dev/null && break; sleep 0.2; done
check "once it lets go, writes land" 517 "$(as_root get LogServerPort)"
exit $fail
