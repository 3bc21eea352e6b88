#!/bin/sh
# Builds the benchmarks in release mode and runs them all; each prints its own figures.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKO_BENCH=ON >/dev/null
cmake --build "$build"
for bench in "$build"/*_bench; do
    echo "== $(basename "$bench")"
    "$bench" "$@"
done
for script in "$here"/bench/*_compare.sh; do
    [ -f "$script" ] && sh "$script" "$build"
done
exit 0
