#!/bin/bash
# The install package, checked from outside as its users meet it:
#   install_test.sh BUILD SOURCE WORK layout|binaries|msvc|mingw|clang-msvc|recipe|c|zip|header|example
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

# The package's version, as the build gives it to CPack.
project_version() {
  sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake"
}

# The package's zip, made as scripts/package.sh makes it, unpacked into DIR;
# prints the unpacked top folder.
unpack_zip() {
  local dir=$1
  (cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
  local zip_file
  zip_file=$(ls "$work"/zip/TavixConfigSet-*-win32.zip)
  mkdir -p "$dir"
  (cd "$dir" && cmake -E tar xf "$zip_file")
  echo "$dir/$(basename "$zip_file" .zip)"
}

# Runs EXE from its own folder, which must hold everything it needs.
run_in_place() {
  local exe=$1 store=$2 out
  out=$(cd "$(dirname "$exe")" && TAVIX_ENVIRONMENT_DIR="Z:$store" "$wine_run" "$exe") ||
    fail "$(basename "$exe") exited with $?: $out"
  tr -d '\r' <<<"$out"
}

# The find_package consumer's run-time DLLs, as $<TARGET_RUNTIME_DLLS> gave them.
expect_runtime_dlls() {
  local listed
  listed=$(tr ';' '\n' <"$work/consumer/runtime-dlls.txt" | xargs -r -n1 basename | LC_ALL=C sort | tr '\n' ' ')
  [ "$listed" = "TavixConfigSet.dll environment.dll " ] ||
    fail "\$<TARGET_RUNTIME_DLLS:consumer> gave '$listed', not both DLLs"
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
  docs=$(find "$source/docs" -maxdepth 1 -type f \( -name '*.md' -o -name '*.json' \) -printf 'share/doc/TavixConfigSet/%f\n'
         find "$source/docs/images" -maxdepth 1 -type f -name '*.png' -printf 'share/doc/TavixConfigSet/images/%f\n' 2>/dev/null)
  expected=$(LC_ALL=C sort <<EOF
CHANGELOG.md
README.txt
bin/TavixConfigSet.dll
bin/environment.dll
bin/tavixcfg.exe
bin/tavixcfgw.exe
examples/CMakeLists.txt
examples/agent.cpp
include/TavixConfigSet.h
include/TavixConfigSetVersion.h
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
  # README.txt answers what integrators had to find elsewhere.
  while IFS='|' read -r phrase why; do
    grep -qF -- "$phrase" "$prefix/README.txt" || fail "README.txt does not say $why ('$phrase')"
  done <<'EOF'
libgcc_s_dw2-1.dll|why MinGW programs link with -static
Wine exits with status 53|what a missing MinGW runtime DLL looks like
-DTavixConfigSet_DIR=<package>/lib/cmake/TavixConfigSet|how a cross toolchain finds the package
$<TARGET_RUNTIME_DLLS:agent>|how CMake copies the DLLs
TAVIX_ENVIRONMENT_DIR=C:\scratch\agent\store|how to try an agent in a scratch folder
not into this one|where the debug zip goes
CHANGELOG.md|where the changes are
EOF
  # The documents as the package carries them: every relative link finds its
  # file in the package, and every file of ours they name is in it.
  ours=$(cd "$prefix" && find . -type f -printf '%f\n' | LC_ALL=C sort -u)
  for doc in "$prefix/README.txt" "$prefix/CHANGELOG.md" "$prefix"/share/doc/TavixConfigSet/*.md "$prefix"/include/*.h; do
    while read -r link; do
      [ -e "$(dirname "$doc")/$link" ] || fail "${doc#"$prefix"/} links to $link, which is not in the package"
    done < <(grep -oE '\]\([^)]+\)' "$doc" | sed 's/^](//; s/)$//; s/#.*//' | grep -v -e '://' -e '^$')
    while read -r name; do
      grep -qxF "$name" <<<"$ours" || fail "${doc#"$prefix"/} names $name, which is not in the package"
    done < <(grep -oE '\b(lib)?(TavixConfigSet|environment|tavixcfg)[A-Za-z]*\.(dll\.a|dll|lib|a|exe|h)\b' "$doc" | LC_ALL=C sort -u)
  done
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
  # ... but then it needs MinGW's runtime DLLs, and without them it does not
  # start and prints nothing, as README.txt says.
  mkdir -p "$work/dynamic"
  cp "$prefix"/bin/*.dll "$work/recipe_dynamic.exe" "$work/dynamic/"
  status=0
  out=$(cd "$work/dynamic" && TAVIX_ENVIRONMENT_DIR="Z:$work/dynamic/store" "$wine_run" recipe_dynamic.exe 2>/dev/null) ||
    status=$?
  [ "$status" = 53 ] && [ -z "$out" ] ||
    fail "without its MinGW runtime DLLs the program gave status $status and '$out', not 53 and nothing"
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
  expect_runtime_dlls
  run_client "$work/consumer/consumer.exe"
  ;;
clang-msvc)
  cmake -S "$here/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/clang-msvc.cmake" \
    -DTavixConfigSet_DIR="$prefix/lib/cmake/TavixConfigSet" \
    -DEXPECT_IMPORT_LIBRARY=TavixConfigSet.lib -DKERNEL32_LIB="$(kernel32_lib)" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  expect_runtime_dlls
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
  # Unpacked as README.txt says, into the folder that holds the package's
  # top folder, each debug file lies beside its binary.
  mkdir -p "$work/unpacked"
  (cd "$work/unpacked" && cmake -E tar xf "$zip_file" && cmake -E tar xf "$work/zip/$top-debug.zip")
  for binary in "$work/unpacked/$top"/bin/*.dll "$work/unpacked/$top"/bin/*.exe; do
    [ -f "$binary.debug" ] || fail "unpacked together, $(basename "$binary") has no .debug beside it"
  done
  echo "$zip_file holds the installed tree; $top-debug.zip its debug files"
  ;;
header)
  # The header's version is the package's.
  version=$(project_version)
  IFS=. read -r major minor patch tweak <<<"$version"
  [ -n "$tweak" ] || fail "no four-part version in $build/CPackConfig.cmake"
  grep -qF "#define TAVIXCONFIGSET_VERSION_STRING \"$version\"" "$prefix/include/TavixConfigSetVersion.h" ||
    fail "TavixConfigSetVersion.h does not give $version"
  # TAVIXCONFIGSET_VERSION_AT_LEAST against versions around this one, in C
  # and C++, through TavixConfigSet.h.
  {
    echo '#include "TavixConfigSet.h"'
    while IFS='|' read -r args expected; do
      echo "#if TAVIXCONFIGSET_VERSION_AT_LEAST($args) != $expected"
      echo "#error \"AT_LEAST($args) is not $expected\""
      echo "#endif"
    done <<EOF
$major, $minor, $patch, $tweak|1
$major, $minor, $patch, $((tweak + 1))|0
$major, $minor, $((patch + 1)), 0|0
$major, $((minor + 1)), 0, 0|0
$((major + 1)), 0, 0, 0|0
$((major - 1)), 99, 99, 99|1
$major, $minor, $((patch - 1)), 99|1
0, 0, 0, 0|1
EOF
    echo 'int version_checked;'
  } >"$work/version.c"
  for lang in c c++; do
    clang --target=i686-pc-windows-msvc -x "$lang" -fsyntax-only -Werror -I"$prefix/include" "$work/version.c" ||
      fail "TAVIXCONFIGSET_VERSION_AT_LEAST is wrong ($lang)"
  done
  # A build for anything but 32-bit x86 Windows stops at the header, with
  # the reason, before any undefined symbol.
  echo '#include "TavixConfigSet.h"' >"$work/include.c"
  while read -r target lang; do
    if out=$(clang --target="$target" -x "$lang" -fsyntax-only -I"$prefix/include" "$work/include.c" 2>&1); then
      fail "$target ($lang) compiles against TavixConfigSet.h"
    fi
    grep -qF "TavixConfigSet.dll is 32-bit x86 only" <<<"$out" || fail "$target ($lang) stops without the reason: $out"
    [ "$(grep -c 'error:' <<<"$out")" = 1 ] || fail "$target ($lang) gets more than the one error: $out"
  done <<EOF
x86_64-pc-windows-msvc c++
x86_64-pc-windows-msvc c
x86_64-w64-windows-gnu c++
aarch64-pc-windows-msvc c++
thumbv7-pc-windows-msvc c
EOF
  for target in i686-pc-windows-msvc i686-w64-windows-gnu; do
    clang --target="$target" -x c++ -fsyntax-only -Werror -I"$prefix/include" "$work/include.c" ||
      fail "$target does not compile against TavixConfigSet.h"
  done
  echo "TavixConfigSet.h is version $version and refuses other targets"
  ;;
example)
  # examples/ from the unpacked zip, built as it stands with MinGW: it finds
  # the package around it, and its copy step ($<TARGET_RUNTIME_DLLS:agent>)
  # makes its build folder an agent folder.
  top=$(unpack_zip "$work/unpacked")
  cmake -S "$top/examples" -B "$work/example" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/i686-w64-mingw32.cmake" >/dev/null
  cmake --build "$work/example" >/dev/null
  dlls=$(cd "$work/example" && ls *.dll | tr '\n' ' ')
  [ "$dlls" = "TavixConfigSet.dll environment.dll " ] || fail "the example's build folder holds '$dlls', not both DLLs"
  expect_no_mingw_runtime "$work/example/agent.exe"
  out=$(run_in_place "$work/example/agent.exe" "$work/example/store")
  echo "$out"
  grep -qx "agent: all as expected" <<<"$out" || fail "the example did not confirm"
  grep -qx "TavixConfigSet $(project_version)" <<<"$out" || fail "the example does not show version $(project_version)"
  [ -f "$work/example/NetbarCfg.ini" ] && [ -d "$work/example/store" ] ||
    fail "the example kept its settings elsewhere than its scratch folder"
  # Its install step lays out an agent folder of its own.
  cmake --install "$work/example" --prefix "$work/agent" >/dev/null
  out=$(run_in_place "$work/agent/agent.exe" "$work/agent/store")
  grep -qx "agent: all as expected" <<<"$out" || fail "the installed example did not confirm: $out"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
