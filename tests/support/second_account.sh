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
