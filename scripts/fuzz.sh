#!/usr/bin/env bash
# Builds the libFuzzer targets with the address and undefined-behaviour
# sanitizers and runs each for a bounded time from its seed corpus: the
# estimator (and the stream in chunks) for FUZZ_SECONDS, the loading of
# saved stream states for a third of that. Fails on a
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
cmake --build "$dir" --target fuzz_estimator fuzz_stream_load -j 4 >>"$dir/build.log" 2>&1 ||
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

# Saved states: the seeds are valid states, with and without the target
# fixing the checksum after a mutation.
mkdir -p "$dir/corpus_load"
load_seconds=$(( seconds / 3 > 10 ? seconds / 3 : 10 ))
if ! "$dir/fuzz/fuzz_stream_load" "$dir/corpus_load" fuzz/corpus_load \
        -fork=2 -max_total_time="$load_seconds" -max_len=1300 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/load-" -print_final_stats=1 >"$dir/fuzz_load.log" 2>&1; then
    tail -n 40 "$dir/fuzz_load.log" >&2
    echo "fuzz: FAILED; the input is in $dir/load-crash-* (replay: $dir/fuzz/fuzz_stream_load FILE)" >&2
    exit 1
fi
runs=$(grep -Eo '^#[0-9]+' "$dir/fuzz_load.log" | tail -n 1 | tr -d '#')
echo "fuzz: ${runs:-?} saved states in ${load_seconds}s, no crash and no broken property"
