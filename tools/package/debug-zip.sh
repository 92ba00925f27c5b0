#!/bin/bash
# The debug archive beside the package's zip:
#   debug-zip.sh BUILD OUTDIR  ->  OUTDIR/TavixConfigSet-<version>-win32-debug.zip
# It has the package's top folder and holds bin/<binary>.debug for each
# binary, so unpacked over the package each debug file lies beside its
# binary, where a debugger looks for the file the binary's debuglink names.
set -euo pipefail
build="$(realpath "$1")"
out="$(realpath -m "$2")"
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$name" ] || { echo "debug-zip: no package name in $build/CPackConfig.cmake" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$name" --component debug >/dev/null
mkdir -p "$out"
rm -f "$out/$name-debug.zip"
(cd "$stage" && cmake -E tar cf "$out/$name-debug.zip" --format=zip "$name")
echo "$out/$name-debug.zip"
