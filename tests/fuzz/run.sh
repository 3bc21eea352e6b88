#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while from its seed corpus in
# tests/fuzz/corpus: ./tests/fuzz/run.sh [SECONDS]. A crash, a leak or a hang stops the run and
# fails it, leaving the input that found it in the build directory. KO_BUILD_DIR and
# KO_CMAKE_FLAGS choose another build (CI's); KO_FUZZ_CORPUS where the new inputs go.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build="${KO_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
# shellcheck disable=SC2086
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKO_FUZZ=ON \
    ${KO_CMAKE_FLAGS:-} >/dev/null
# The targets of the sources there are now, not whatever an older build left behind.
targets=""
for source in "$here"/tests/fuzz/*_fuzz.cpp; do
    targets="$targets $(basename "$source" .cpp)"
done
# shellcheck disable=SC2086
cmake --build "$build" --target $targets
# New inputs go to the build's corpus, never among the seeds in tests/fuzz/corpus.
corpus="${KO_FUZZ_CORPUS:-$build/corpus}"
for name in $targets; do
    echo "== $name"
    mkdir -p "$corpus/$name"
    "$build/$name" -max_total_time="$seconds" -timeout=20 -max_len=4096 \
        -artifact_prefix="$build/" "$corpus/$name" "$here/tests/fuzz/corpus/$name"
done
