#!/bin/sh
# Builds KO and runs every test: unit, integration and end-to-end.
# KO_BUILD_DIR and KO_CMAKE_FLAGS choose another build (the sanitizer build of CI).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build="${KO_BUILD_DIR:-$here/build}"
if [ ! -f "$build/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KO_CMAKE_FLAGS:-}
fi
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
