#!/bin/sh
# Builds KO when needed and starts it: ./run.sh [FILE]
set -e
here=$(cd "$(dirname "$0")" && pwd)
build="$here/build"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ko >/dev/null
exec "$build/ko" "$@"
