#!/usr/bin/env bash
# Builds the libFuzzer targets with the address and undefined-behaviour
# sanitizers and runs each for a bounded time from its seed corpus: the
# estimator (and the stream in chunks) and the loading of saved stream
# states side by side, for FUZZ_SECONDS each. Fails on a
# crash, a sanitizer report or a broken property; the failing input is left
# in build-fuzz/ as crash-* (replay: build-fuzz/fuzz/fuzz_estimator FILE).
#   FUZZ_SECONDS  how long to fuzz (default 30)
#   FUZZ_JOBS     parallel processes fuzzing the estimator (default: half the
#                 processors, 4 to 8; the saved states take 2 more)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
processors=$(nproc 2>/dev/null || echo 4)
default_jobs=$(( processors / 2 < 4 ? 4 : (processors / 2 > 8 ? 8 : processors / 2) ))
jobs=${FUZZ_JOBS:-$default_jobs}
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

# fuzz TARGET SEEDS SECONDS JOBS MAX_LEN PREFIX WHAT: runs a target from its
# checked-in seeds, which are only read; new inputs go to a scratch corpus,
# failing ones to $dir/PREFIXcrash-*.
fuzz() {
    local target=$1 seeds=$2 time=$3 forks=$4 length=$5 prefix=$6 what=$7
    local corpus="$dir/${seeds##*/}" log="$dir/fuzz${prefix:+_${prefix%-}}.log"
    mkdir -p "$corpus"
    if ! "$dir/fuzz/$target" "$corpus" "$seeds" \
            -fork="$forks" -max_total_time="$time" -max_len="$length" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$dir/$prefix" -print_final_stats=1 >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "fuzz: FAILED; the input is in $dir/${prefix}crash-* (or leak-*, timeout-*;" \
             "replay: $dir/fuzz/$target FILE)" >&2
        exit 1
    fi
    local runs
    runs=$(grep -Eo '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
    echo "fuzz: ${runs:-?} $what in ${time}s, no crash and no broken property"
}

# Both at once: each stops at its own time limit, and a failure of either
# fails the run.
fuzz fuzz_estimator fuzz/corpus "$seconds" "$jobs" 1100 "" inputs &
estimator=$!
# Saved states: the seeds are valid states, with and without the target
# fixing the checksum after a mutation.
fuzz fuzz_stream_load fuzz/corpus_load "$seconds" 2 1300 load- "saved states" &
states=$!
status=0
wait "$estimator" || status=1
wait "$states" || status=1
exit "$status"
