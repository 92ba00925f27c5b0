#!/bin/bash
# Installs everything the build and the tests need on Debian 12 (run as root).
# Does nothing when all of it is already there.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32
  googletest
  wine wine32:i386
  clang lld llvm clang-format
  iproute2 util-linux hostname python3
  nlohmann-json3-dev
  xvfb fonts-wqy-microhei locales
  ansible
)

have_all() {
  dpkg --print-foreign-architectures | grep -qx i386 || return 1
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || return 1
  done
}

# The settings window's test runs Wine in Chinese (zh_CN.UTF-8) and English.
have_locales() {
  local l
  for l in zh_CN en_US; do
    locale -a 2>/dev/null | grep -qix "$l.utf8" || return 1
  done
}
make_locales() {
  have_locales && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "bootstrap: locales zh_CN.UTF-8 / en_US.UTF-8 missing; run as root" >&2
    return 1
  fi
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  localedef -i en_US -f UTF-8 en_US.UTF-8
}

if have_all; then
  make_locales
  echo "bootstrap: everything is installed"
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "bootstrap: missing packages; run as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
make_locales
echo "bootstrap: done"
