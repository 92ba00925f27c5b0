# Sourced by the scripts of this folder once they have set $root and $build.

# Installs what is missing and configures $build for the MinGW i686 release
# build (each time: cheap, and options already set stay). Its messages go to
# stderr, so a script whose stdout is a report stays clean.
tcs_prepare_build() {
  bash "$root/scripts/bootstrap.sh" >&2
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release >&2
}
