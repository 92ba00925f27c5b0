# Sourced by the tests that act as a customer: a Unix user other than root
# ("tavixstore"), which Wine then treats as another Windows account, so that
# "access denied" is real. Each function exits 77 (skipped) when the machine
# cannot provide it.

# Sets user and home: the account, made when missing. Needs root.
second_account() {
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root to run a program as another user"; exit 77; }
  command -v runuser >/dev/null && command -v useradd >/dev/null || { echo "SKIP: no runuser/useradd"; exit 77; }
  user=tavixstore
  if ! id "$user" >/dev/null 2>&1; then
    useradd -m -s /bin/sh "$user" >/dev/null 2>&1 || { echo "SKIP: cannot add user $user"; exit 77; }
  fi
  home="$(getent passwd "$user" | cut -d: -f6)"
  [ -d "$home" ] && [ -w "$home" -o "$(stat -c %U "$home")" = "$user" ] || { echo "SKIP: $user has no home"; exit 77; }
}

# Sets prefix: the account's own Wine prefix, made the first time (one maker
# at a time: tests may run side by side).
second_account_prefix() {
  prefix="$home/wineprefix"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      echo "making a Wine prefix for $user (takes a while the first time)"
      runuser -u "$user" -- env HOME="$home" WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all \
        "WINEDLLOVERRIDES=mscoree,mshtml=" timeout 600 wineboot -i >/dev/null 2>&1
      runuser -u "$user" -- env WINEPREFIX="$prefix" wineserver -w
    fi
  ) 9>"/tmp/tavix-second-account.lock"
  [ -f "$prefix/system.reg" ] || { echo "SKIP: no Wine prefix for $user"; exit 77; }
}

# Sets agent and store below $work: root's agent folder with tavixcfg and
# both DLLs from $build, readable by all, and the store's folder beside it.
# as_root and as_user then run that tavixcfg as root and as the account.
agent_with_tavixcfg() {
  agent="$work/agent" store="$work/store"
  mkdir -p "$agent"
  cp "$build/tools/tavixcfg.exe" "$build/tools/TavixConfigSet.dll" "$build/tools/environment.dll" "$agent/"
  chmod -R a+rX "$agent"
  wine_env=(WINEARCH=win32 WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" "TAVIX_ENVIRONMENT_DIR=Z:$store")
}
as_root() {
  (cd "$agent" && env "${wine_env[@]}" "$build/wine-run.sh" "$agent/tavixcfg.exe" "$@") 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
as_user() {
  (cd "$agent" && runuser -u "$user" -- env HOME="$home" WINEPREFIX="$prefix" "${wine_env[@]}" \
    wine "$agent/tavixcfg.exe" "$@") 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
