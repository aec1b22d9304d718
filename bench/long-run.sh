#!/usr/bin/env bash
# Long-run check, not part of CI: one call each on 1e6, 1e7 and 1e8 samples.
# The time per sample should stay flat (cost linear in the count) and the
# call should add no memory of its own. Needs about 1 GB of memory and a few
# minutes. BENCH_CPU picks the core (default 14).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target long_run
for count in 1000000 10000000 100000000; do
    taskset -c "${BENCH_CPU:-14}" build/bench/long_run "$count" 0
done
