#!/usr/bin/env bash
# The performance figures of docs/performance.md: builds the release tree, runs the
# benchmark pinned to one core with five repetitions (the summary gives the
# median), then, where a MinGW cross compiler and Wine are installed, times
# the 32-bit Windows DLL on the same series. Extra arguments go to the
# benchmark (e.g. --summary=min, --benchmark_filter=walk_1e6).
# BENCH_CPU picks the core (default 14).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target bench_estimator
taskset -c "${BENCH_CPU:-14}" build/bench/bench_estimator --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    echo
    bench/windows/run.sh
fi
