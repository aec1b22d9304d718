#!/usr/bin/env bash
# Builds the library as one WebAssembly module, js/dist/ostrivane.wasm, for
# the npm package in js/: the batch call Ostrivane and the resumable
# estimator's functions (all but the parallel call, which needs threads),
# with the C library's allocator exported so the package can place its
# arrays in the module's memory.
#
# Debian's emscripten (emcc) is the compiler: clang's wasm32 target with
# emscripten's C library, whose prebuilt system libraries ship with the
# package, so nothing is downloaded. The module is a standalone one
# (-sSTANDALONE_WASM, no emscripten JavaScript loader): js/src/module.js
# instantiates it the same way in Node.js and in browsers.
#
# Only the plain kernels exist on wasm32 (the SSE2 and AVX files compile to
# nothing off x86); -ffp-contract=off and no fast-math, as every build.
# Usage: scripts/build-wasm.sh [OUTPUT.wasm]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v emcc >/dev/null; then
    echo "build-wasm: emcc not found (apt-get install emscripten)" >&2
    exit 1
fi
output=${1:-js/dist/ostrivane.wasm}
mkdir -p "$(dirname "$output")"
# emcc runs its tools under the system's Node.js, which may not be Debian's
# own: Debian's JavaScript packages (node-acorn) are found through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

sources=(
    src/estimator/sample_loop.cpp src/estimator/carried_state.cpp src/estimator/filter.cpp
    src/estimator/correlation.cpp src/estimator/spectrum.cpp src/estimator/kernels_plain.cpp
    src/estimator/export.cpp src/platform/fp_environment.cpp
    src/stream/stream.cpp src/stream/saved_state.cpp src/stream/crc32c.cpp
)
exports=(
    Ostrivane ostrivane_stream_new ostrivane_stream_free ostrivane_stream_copy
    ostrivane_stream_push ostrivane_stream_push_many ostrivane_stream_peek ostrivane_stream_count
    ostrivane_stream_sharpen ostrivane_stream_save ostrivane_stream_load
    ostrivane_stream_error_text malloc free
)
export_list=$(printf '"_%s",' "${exports[@]}")

emcc -std=c++17 -O2 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti \
    -Wall -Wextra -Wshadow -Wconversion -Wdouble-promotion -pedantic \
    -DOSTRIVANE_BUILDING -Iinclude -Isrc/estimator -Isrc/platform -Isrc/stream \
    "${sources[@]}" \
    --no-entry -sSTANDALONE_WASM -sEXPORTED_FUNCTIONS="[${export_list%,}]" \
    -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=1MB -sTOTAL_STACK=256KB -sFILESYSTEM=0 \
    -o "$output"
echo "build-wasm: $(stat -c %s "$output") bytes -> $output"
