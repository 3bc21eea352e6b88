#!/bin/sh
# Builds the benchmarks in release mode and runs them all; each prints its own figures.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-bench"
# The TARN machine is measured beside Lua 5.4 in the same run, when it is installed.
command -v lua5.4 >/dev/null 2>&1 || echo "lua5.4 is not installed: the TARN figures are shown alone"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKO_BENCH=ON >/dev/null
cmake --build "$build"
# The benchmarks of the sources there are now, not whatever an older build left behind.
for source in "$here"/bench/*_bench.cpp; do
    [ -f "$source" ] || continue
    name=$(basename "$source" .cpp)
    echo "== $name"
    "$build/$name" "$@"
done
# KO beside the other editors on a 100 MB file takes minutes, so it runs only when asked for.
if [ -n "$KO_SIDE_BY_SIDE" ]; then
    echo "== side_by_side"
    python3 "$here/bench/side_by_side" "$build/ko"
fi
exit 0
