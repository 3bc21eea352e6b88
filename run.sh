#!/bin/sh
# Builds KO when needed and starts it: ./run.sh [ko's own arguments]. The editor is left at
# build/ko. Only the editor is built here; GoogleTest is needed by ./test.sh alone.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build="$here/build"
if [ ! -x "$build/ko" ]; then
    # The first build takes a while: show it.
    echo "Building KO in $build ..."
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$build" --target ko
elif ! log=$(cmake --build "$build" --target ko 2>&1); then
    # Later builds are quiet unless they fail.
    printf '%s\n' "$log" >&2
    exit 1
fi
exec "$build/ko" "$@"
