#!/usr/bin/env bash
# Builds the libFuzzer target with the address and undefined-behaviour
# sanitizers and runs it for a bounded time from the seed corpus. Fails on a
# crash, a sanitizer report or a broken property; the failing input is left
# in build-fuzz/ as crash-* (replay: build-fuzz/fuzz/fuzz_estimator FILE).
#   FUZZ_SECONDS  how long to fuzz (default 60)
#   FUZZ_JOBS     parallel fuzzing processes (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-4}
dir=build-fuzz
if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ (with libFuzzer, package libclang-rt-14-dev) is needed" >&2
    exit 1
fi

mkdir -p "$dir"
flags="-O2 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DBUILD_TESTING=OFF -DOSTRIVANE_FUZZ=ON >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; exit 1; }
cmake --build "$dir" --target fuzz_estimator -j 4 >>"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; exit 1; }

# New inputs go to a scratch corpus; the checked-in seeds are only read.
mkdir -p "$dir/corpus"
if ! "$dir/fuzz/fuzz_estimator" "$dir/corpus" fuzz/corpus \
        -fork="$jobs" -max_total_time="$seconds" -max_len=1100 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/" -print_final_stats=1 >"$dir/fuzz.log" 2>&1; then
    tail -n 40 "$dir/fuzz.log" >&2
    echo "fuzz: FAILED; the input is in $dir/crash-* (or leak-*, timeout-*)" >&2
    exit 1
fi
runs=$(grep -Eo '^#[0-9]+' "$dir/fuzz.log" | tail -n 1 | tr -d '#')
echo "fuzz: ${runs:-?} inputs in ${seconds}s, no crash and no broken property"
