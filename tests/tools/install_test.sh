#!/bin/bash
# The install package, checked from outside as its users meet it:
#   install_test.sh BUILD SOURCE WORK layout|binaries|msvc|mingw|clang-msvc|recipe|c|zip
# Each check installs into WORK/prefix first. Programs run under Wine from an
# agent folder made of the package's bin/ and the program.
set -euo pipefail
build=$1 source=$2 work=$3 check=$4
here="$source/tests/tools/install"
wine_run="$build/wine-run.sh"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a client program from a folder holding bin/ and it; checks its verdict.
run_client() {
  local exe=$1 agent="$work/agent"
  mkdir -p "$agent"
  cp "$prefix"/bin/* "$exe" "$agent/"
  local out
  out=$(cd "$agent" && TAVIX_ENVIRONMENT_DIR="Z:$agent/store" "$wine_run" "$agent/$(basename "$exe")") ||
    fail "$(basename "$exe") exited with $?: $out"
  echo "$out"
  grep -qx "client: all as expected" <<<"$(tr -d '\r' <<<"$out")" || fail "$(basename "$exe") did not confirm"
}

kernel32_lib() {
  llvm-dlltool -m i386 -k -d "$here/kernel32.def" -l "$work/kernel32.lib"
  echo "$work/kernel32.lib"
}

# The agent folder's NetbarCfg.ini holds KEY=VALUE.
expect_ini() {
  tr -d '\r' <"$work/agent/NetbarCfg.ini" | grep -qx "$1" || fail "NetbarCfg.ini has no line $1"
}

# The runtime DLLs of MinGW that a program built by the recipe must not need.
expect_no_mingw_runtime() {
  local imports
  imports=$(llvm-readobj --coff-imports "$1" | sed -n 's/^ *Name: //p')
  if grep -qiE 'libgcc|libstdc|libwinpthread' <<<"$imports"; then
    fail "$(basename "$1") needs the MinGW runtime: $(tr '\n' ' ' <<<"$imports")"
  fi
}

case "$check" in
layout)
  docs=$(find "$source/docs" -maxdepth 1 -type f \( -name '*.md' -o -name '*.json' \) -printf 'share/doc/TavixConfigSet/%f\n')
  expected=$(LC_ALL=C sort <<EOF
README.txt
bin/TavixConfigSet.dll
bin/environment.dll
bin/tavixcfg.exe
include/TavixConfigSet.h
include/environment.h
lib/TavixConfigSet.lib
lib/cmake/TavixConfigSet/TavixConfigSetConfig.cmake
lib/cmake/TavixConfigSet/TavixConfigSetConfigVersion.cmake
lib/environment.lib
lib/libTavixConfigSet.a
lib/libenvironment.a
$docs
EOF
)
  actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [ "$actual" = "$expected" ] || fail "installed tree differs:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
  for doc in reference.md tavixcfg.md; do
    [ -f "$prefix/share/doc/TavixConfigSet/$doc" ] || fail "share/doc/TavixConfigSet/$doc is missing"
  done
  # README.txt names every file an integrator handles and the oldest Windows.
  for file in "$prefix"/bin/* "$prefix"/include/* "$prefix"/lib/*; do
    [ -f "$file" ] || continue
    grep -qF "$(basename "$file")" "$prefix/README.txt" || fail "README.txt does not mention $(basename "$file")"
  done
  grep -q "Windows Vista" "$prefix/README.txt" || fail "README.txt does not give the minimum Windows version"
  # The installed bin/ is an agent folder: tavixcfg runs from it.
  out=$(cd "$prefix/bin" && TAVIX_ENVIRONMENT_DIR="Z:$work/store" "$wine_run" tavixcfg.exe get CenterPort | tr -d '\r')
  [ "$out" = "80" ] || fail "tavixcfg from bin/ said '$out'"
  echo "layout as expected"
  ;;
binaries)
  # Imports against the allow-list, the subsystem version of Windows Vista,
  # stripped binaries whose debuglinks find the debug component's files.
  cmake --install "$build" --prefix "$work/debug" --component debug >/dev/null
  python3 "$here/check_binaries.py" "$source/tools/package/allowed-imports.txt" "$prefix/bin" 6.0 "$work/debug/bin"
  # Read as a crash report is: an address in the stripped DLL, with the
  # debug file beside it, gives back a source line.
  mkdir -p "$work/crash"
  cp "$prefix/bin/TavixConfigSet.dll" "$work/debug/bin/TavixConfigSet.dll.debug" "$work/crash/"
  rva=$(llvm-readobj --coff-exports "$work/crash/TavixConfigSet.dll" | grep -A1 'Name: ?GetCenterPort@' | sed -n 's/.*RVA: //p')
  base=$(i686-w64-mingw32-objdump -p "$work/crash/TavixConfigSet.dll" | awk '/^ImageBase/ {print $2}')
  line=$(i686-w64-mingw32-addr2line -e "$work/crash/TavixConfigSet.dll" "$(printf '0x%x' $((0x$base + rva)))")
  grep -qE '\.cpp:[0-9]+' <<<"$line" || fail "GetCenterPort's address gives '$line', not a source line"
  echo "GetCenterPort is at $line"
  ;;
recipe)
  # The README's MinGW command lines, word for word but for the paths.
  i686-w64-mingw32-g++ "$here/client.cpp" -I"$prefix/include" -L"$prefix/lib" -lTavixConfigSet -static \
    -o "$work/recipe_client.exe"
  expect_no_mingw_runtime "$work/recipe_client.exe"
  run_client "$work/recipe_client.exe"
  i686-w64-mingw32-gcc "$here/client.c" -I"$prefix/include" -L"$prefix/lib" -lTavixConfigSet -lenvironment -static \
    -o "$work/recipe_c_client.exe"
  expect_no_mingw_runtime "$work/recipe_c_client.exe"
  run_client "$work/recipe_c_client.exe"
  expect_ini "LogServerPort=2010"
  # Without -static, ld finds the same import library.
  i686-w64-mingw32-g++ "$here/client.cpp" -I"$prefix/include" -L"$prefix/lib" -lTavixConfigSet \
    -o "$work/recipe_dynamic.exe"
  llvm-readobj --coff-imports "$work/recipe_dynamic.exe" | grep -q "Name: TavixConfigSet.dll" ||
    fail "linked without -static, the program does not import TavixConfigSet.dll"
  ;;
c)
  # A C program of the MSVC ABI, against the header and TavixConfigSet.lib.
  clang --target=i686-pc-windows-msvc -x c -std=c89 -Wall -Werror -O0 -ffreestanding -fno-builtin \
    -fno-stack-protector -DTCS_NO_CRT -I"$prefix/include" -c "$here/client.c" -o "$work/c_client.obj"
  lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/c_client.exe" \
    "$work/c_client.obj" "$prefix/lib/TavixConfigSet.lib" "$prefix/lib/environment.lib" "$(kernel32_lib)"
  run_client "$work/c_client.exe"
  expect_ini "LogServerPort=2010"
  expect_ini "LogServerAddr=c.example"
  ;;
msvc)
  # What an MSVC user does: compile against the header, link the .lib.
  clang --target=i686-pc-windows-msvc -O0 -ffreestanding -fno-builtin -fno-exceptions -fno-rtti \
    -fno-stack-protector -DTCS_NO_CRT -I"$prefix/include" -c "$here/client.cpp" -o "$work/client.obj"
  lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/msvc_client.exe" \
    "$work/client.obj" "$prefix/lib/TavixConfigSet.lib" "$(kernel32_lib)"
  run_client "$work/msvc_client.exe"
  ;;
mingw)
  cmake -S "$here/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/i686-w64-mingw32.cmake" \
    -DTavixConfigSet_DIR="$prefix/lib/cmake/TavixConfigSet" \
    -DEXPECT_IMPORT_LIBRARY=libTavixConfigSet.a >/dev/null
  cmake --build "$work/consumer" >/dev/null
  run_client "$work/consumer/consumer.exe"
  ;;
clang-msvc)
  cmake -S "$here/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/clang-msvc.cmake" \
    -DTavixConfigSet_DIR="$prefix/lib/cmake/TavixConfigSet" \
    -DEXPECT_IMPORT_LIBRARY=TavixConfigSet.lib -DKERNEL32_LIB="$(kernel32_lib)" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  run_client "$work/consumer/consumer.exe"
  ;;
zip)
  # The zip holds the installed tree under one top folder, nothing else.
  (cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
  zip_file=$(ls "$work"/zip/TavixConfigSet-*-win32.zip)
  top=$(basename "$zip_file" .zip)
  list_zip() {
    python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$1"
  }
  listed=$(list_zip "$zip_file")
  expected=$(cd "$prefix" && find . -type f | sed "s|^\./|$top/|" | LC_ALL=C sort)
  [ "$listed" = "$expected" ] || fail "zip differs from the installed tree:"$'\n'"$(diff <(echo "$expected") <(echo "$listed"))"
  # The debug archive: the same top folder, a .debug beside each binary.
  bash "$source/tools/package/debug-zip.sh" "$build" "$work/zip" >/dev/null
  listed=$(list_zip "$work/zip/$top-debug.zip")
  expected=$(cd "$prefix" && ls bin/*.dll bin/*.exe | sed "s|^|$top/|; s|$|.debug|" | LC_ALL=C sort)
  [ "$listed" = "$expected" ] || fail "debug zip differs:"$'\n'"$(diff <(echo "$expected") <(echo "$listed"))"
  echo "$zip_file holds the installed tree; $top-debug.zip its debug files"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
