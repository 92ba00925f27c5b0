#!/bin/bash
# The settings window driven for real: Xvfb without a screen, Wine on it in a
# desktop of its own, and window_driver.exe (in the agent folder beside
# tavixcfgw.exe) typing, applying and reading back, in English and Chinese.
# The pictures of the window are left in the test's folder.
#
#   window_test.sh WINEPREFIX TESTDIR
#
# Exit status 77 (skipped) when Xvfb is not installed.
set -u
prefix=$1 dir=$2

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed (scripts/bootstrap.sh installs it)"
  exit 77
fi

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# A display of its own, numbered by Xvfb.
rm -f "$dir/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start:"; cat "$dir/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"

status=0
for lang in en zh; do
  locale=en_US.UTF-8
  if [ "$lang" = zh ]; then
    # Chinese as on the venues' PCs: GBK, and a CJK font Wine can find.
    locale=zh_CN.UTF-8
    locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' ||
      echo "note: locale zh_CN.UTF-8 is missing (scripts/bootstrap.sh makes it); Wine falls back to its default"
  fi
  rm -rf "$dir/envstore-$lang" "$dir/NetbarCfg.ini"
  mkdir -p "$dir/envstore-$lang"
  echo "== $lang"
  # A desktop of its own, so Wine draws on this display whatever desktop the
  # test run's wineserver started with. The driver's report comes back as a
  # file, its last line the count of failed checks: explorer does not pass
  # on its program's exit status.
  rm -f "$dir/result-$lang"
  (cd "$dir" && LC_ALL=$locale TAVIX_ENVIRONMENT_DIR="Z:$dir/envstore-$lang" \
    timeout 300 wine explorer "/desktop=tavixcfgw-$lang,1000x800" cmd /c \
      "window_driver.exe $lang window-$lang.png > result-$lang 2>&1")
  cat "$dir/result-$lang" 2>/dev/null
  grep -q '^0 check(s) failed' "$dir/result-$lang" 2>/dev/null || status=1
  [ -s "$dir/window-$lang.png" ] && echo "picture: $dir/window-$lang.png"
done
exit $status
