#!/bin/sh
# Builds KO and runs every test: unit, integration and end-to-end.
# KO_BUILD_DIR and KO_CMAKE_FLAGS choose another build (the sanitizer build of CI).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build="${KO_BUILD_DIR:-$here/build}"
# A build that ./run.sh made without GoogleTest has no tests yet: ask for them.
if [ ! -f "$build/build.ninja" ] || ! grep -q 'build ko_tests' "$build/build.ninja"; then
    # shellcheck disable=SC2086
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKO_TESTS=ON \
        ${KO_CMAKE_FLAGS:-}
fi
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
