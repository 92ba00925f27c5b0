#!/bin/bash
# The venue play (venue.yml) with a real ansible-playbook on this machine:
# a first run changes the agent, a second changes nothing, check mode says
# what would change and writes nothing, a faulty file fails with its message.
# Exit 77 (skipped) without ansible-playbook.
#
# usage: run.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2

if ! command -v ansible-playbook >/dev/null; then
  echo "ansible-playbook is not installed (scripts/bootstrap.sh installs it): skipped"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
agent="$work/Program Files (x86)/Tavix"
mkdir -p "$agent"
cp "$build/shipped/tavixcfg.exe" "$build/shipped/TavixConfigSet.dll" "$build/shipped/environment.dll" "$agent/"
store="Z:$work/envstore"
export ANSIBLE_STDOUT_CALLBACK=json ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_INVENTORY_UNPARSED_WARNING=false
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=false ANSIBLE_LOCAL_TEMP="$work/ansible-tmp"
export ANSIBLE_HOME="$work/ansible-home"

tavixcfg() { TAVIX_ENVIRONMENT_DIR="$store" "$build/wine-run.sh" "Z:$agent/tavixcfg.exe" "$@"; }

# play VENUE_FILE [ansible-playbook options]: the play's JSON report in $work/report.json, its status back.
play() {
  local source=$1
  shift
  local status=0
  local vars
  vars=$(python3 -c 'import json, sys; print(json.dumps(dict(zip(sys.argv[1::2], sys.argv[2::2]))))' \
    agent_folder "$agent" agent_folder_windows "Z:$agent" environment_store "$store" \
    venue_source "$source" wine_run "$build/wine-run.sh")
  ansible-playbook -i localhost, "$here/venue.yml" -e "$vars" "$@" >"$work/report.json" 2>"$work/play.err" || status=$?
  return $status
}

# report FIELD: the venue task's result as the play reported it.
report() {
  python3 - "$work/report.json" "$1" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
for play in doc["plays"]:
    for task in play["tasks"]:
        if task["task"]["name"] == "Venue settings of the agent":
            value = task["hosts"]["localhost"].get(sys.argv[2])
            print(json.dumps(value) if not isinstance(value, str) else value)
PY
}

failures=0
expect() {  # expect WHAT WANTED GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: wanted $2, got $3"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

printf '{"CenterPort": 9000, "UnitIdentity": "3301020001", "LogServerPort": 514}\n' >"$work/venue.json"
printf '{"CenterPort": 9100, "UnitIdentity": "3301020001", "LogServerPort": 514}\n' >"$work/venue-new.json"
printf '{\n  "CenterPort": 70000,\n  "Bogus": 1\n}\n' >"$work/venue-faulty.json"

status=0; play "$work/venue.json" || status=$?
expect "first run succeeds" 0 "$status"
expect "first run changed" true "$(report changed)"
expect "first run wrote CenterPort" 9000 "$(tavixcfg get CenterPort | tr -d '\r')"

status=0; play "$work/venue.json" || status=$?
expect "second run succeeds" 0 "$status"
expect "second run unchanged" false "$(report changed)"

status=0; play "$work/venue-new.json" --check || status=$?
expect "check mode succeeds" 0 "$status"
expect "check mode reports a change" true "$(report changed)"
expect "check mode wrote nothing" 9000 "$(tavixcfg get CenterPort | tr -d '\r')"

status=0; play "$work/venue-faulty.json" || status=$?
expect "a faulty file fails the play" 2 "$status"
expect "the venue task failed" true "$(report failed)"
expect "the task's rc is the faulty file's" 2 "$(report rc)"
stderr=$(report stderr)
case "$stderr" in
  *"venue.json:2:17: "*"CenterPort"*"70000"*"venue.json:3:3: unknown name 'Bogus'"*) echo "ok: the faults with their places" ;;
  *) echo "FAIL: the task's stderr does not name the faults: $stderr"; failures=$((failures + 1)) ;;
esac
expect "nothing written from the faulty file" 9000 "$(tavixcfg get CenterPort | tr -d '\r')"

# A tavixcfg the loader cannot start (a DLL missing) prints no JSON: the
# task fails on its status, not on a template error over an empty answer.
mv "$agent/TavixConfigSet.dll" "$work/TavixConfigSet.dll.aside"
status=0; play "$work/venue.json" || status=$?
mv "$work/TavixConfigSet.dll.aside" "$agent/TavixConfigSet.dll"
expect "a tavixcfg that cannot start fails the play" 2 "$status"
expect "the venue task failed" true "$(report failed)"
expect "its standard output was empty" "" "$(report stdout)"
case "$(report msg)" in
  *rror*templat* | *from_json* | *JSON*) echo "FAIL: the task failed on its template: $(report msg)"; failures=$((failures + 1)) ;;
  *) echo "ok: failed on its status ($(report rc)): $(report msg)" ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "--- last play's report:"; cat "$work/report.json"; cat "$work/play.err"
  exit 1
fi
