#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while from its seed corpus in
# tests/fuzz/corpus: ./tests/fuzz/run.sh [SECONDS]
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build="$here/build-fuzz"
seconds="${1:-60}"
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKO_FUZZ=ON >/dev/null
cmake --build "$build" --target $(cd "$here/tests/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
for fuzzer in "$build"/*_fuzz; do
    name=$(basename "$fuzzer")
    echo "== $name"
    # New inputs go to the build's corpus; the seeds in tests/fuzz/corpus stay as they are.
    mkdir -p "$build/corpus/$name"
    "$fuzzer" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$build/" \
        "$build/corpus/$name" "$here/tests/fuzz/corpus/$name"
done
