#!/bin/bash
# Fails when a C or C++ file of the repository strays from the house style
# (.clang-format); `clang-format -i FILE` mends one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files in the house style"
