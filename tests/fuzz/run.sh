#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while: ./tests/fuzz/run.sh [SECONDS]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-fuzz"
seconds="${1:-60}"
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKO_FUZZ=ON >/dev/null
cmake --build "$build" --target $(cd "$here/tests/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
for fuzzer in "$build"/*_fuzz; do
    echo "== $(basename "$fuzzer")"
    "$fuzzer" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$build/"
done
