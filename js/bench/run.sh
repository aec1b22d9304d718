#!/usr/bin/env bash
# The JavaScript package against the native library in one run: ns per
# sample on the same 10^6-sample random walk, both modes, and the module's
# memory across 10^6 calls. Needs the release build and scripts/build-wasm.sh.
# Usage: js/bench/run.sh [REPETITIONS]   (default 5; the least is reported)
set -euo pipefail
cd "$(dirname "$0")/../.."
repetitions=${1:-5}
work=build/js/bench
mkdir -p "$work"
[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target ostrivane_core ostrivane ostrivane_stream -j 4 >/dev/null
[ -f js/dist/ostrivane.wasm ] || scripts/build-wasm.sh
# The native side with the release build's own options.
g++ -std=c++17 -O2 -ffp-contract=off -fno-fast-math -DOSTRIVANE_BUILDING -Iinclude -Ibuild/include -Isrc/estimator -Isrc/platform \
    js/bench/native_walk.cpp build/libostrivane_core.a -lpthread -o "$work/native_walk"
# The walk: the tests' series::RandomWalk is C++; this one is made here, once, and both sides read it.
node -e '
let x = 100, seed = 7n;
const walk = new Float32Array(1e6);
for (let i = 0; i < walk.length; i += 1) {
    seed = (seed * 6364136223846793005n + 1442695040888963407n) & 0xFFFFFFFFFFFFFFFFn;
    x += Number(seed >> 11n) / 2 ** 53 - 0.5;
    walk[i] = x;
}
require("fs").writeFileSync(process.argv[1], walk);' "$work/walk_1e6.f32"
"$work/native_walk" "$work/walk_1e6.f32" "$work/native_" "$repetitions" > "$work/native.txt"
echo "node $(node --version), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
node js/bench/bench.js "$work/walk_1e6.f32" "$work/native_" "$work/native.txt" "$repetitions"
