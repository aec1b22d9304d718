#!/usr/bin/env bash
# Builds the library as WebAssembly modules for the npm package in js/: the
# batch call Ostrivane and the resumable estimator's functions (all but the
# parallel call, which needs threads), with the C library's allocator
# exported so the package can place its arrays in the module's memory.
#
#   js/dist/ostrivane.wasm        the SSE2 kernels as WebAssembly SIMD (128-bit,
#                                 two doubles a vector), for engines that have it
#   js/dist/ostrivane-plain.wasm  the plain kernels, for engines that have not
#   js/dist/ostrivane-csv.wasm    the command-line tool's CSV reading rules
#                                 (cli/src/reading) and output lines, for
#                                 ostrivane/csv and the page
#
# js/src/module.js loads the first where the engine validates SIMD, else the
# second; both give the same bits (js/test/ holds each to the vectors).
# js/src/csv.js loads the third, so the estimator's users do not pay for it.
#
# Debian's emscripten (emcc) is the compiler: clang's wasm32 target with
# emscripten's C library, whose prebuilt system libraries ship with the
# package, so nothing is downloaded. The modules are standalone ones
# (-sSTANDALONE_WASM, no emscripten JavaScript loader): js/src/module.js
# instantiates them the same way in Node.js and in browsers.
#
# -ffp-contract=off and no fast-math, as every build; WebAssembly has no
# fused multiply-add outside relaxed SIMD, which is not enabled.
# Usage: scripts/build-wasm.sh [OUTPUT_FOLDER]   (default js/dist)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v emcc >/dev/null; then
    echo "build-wasm: emcc not found (apt-get install emscripten)" >&2
    exit 1
fi
folder=${1:-js/dist}
mkdir -p "$folder"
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

# ostrivane.h includes the version header that CMake writes from project();
# the same one is written here, from the same line, without a CMake build.
version=$(sed -n 's/^project(ostrivane VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\) .*/\1 \2 \3/p' CMakeLists.txt)
read -r major minor patch <<< "$version"
if [ -z "${patch:-}" ]; then
    echo "build-wasm: no project(ostrivane VERSION X.Y.Z ...) line in CMakeLists.txt" >&2
    exit 1
fi
generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$major.$minor.$patch/" \
    include/ostrivane_version.h.in > "$generated/ostrivane_version.h"

# build OUTPUT [OPTION...]
build() {
    local output=$1
    shift
    emcc -std=c++17 -O2 -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti "$@" \
        -Wall -Wextra -Wshadow -Wconversion -Wdouble-promotion -pedantic \
        -DOSTRIVANE_BUILDING -Iinclude -I"$generated" -Isrc/estimator -Isrc/platform -Isrc/stream \
        "${sources[@]}" \
        --no-entry -sSTANDALONE_WASM -sEXPORTED_FUNCTIONS="[${export_list%,}]" \
        -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=1MB -sTOTAL_STACK=256KB -sFILESYSTEM=0 \
        -o "$output"
    echo "build-wasm: $(stat -c %s "$output") bytes -> $output"
}
build "$folder/ostrivane-plain.wasm"
# -msse2 with -msimd128 compiles SSE2 intrinsics to WebAssembly SIMD.
build "$folder/ostrivane.wasm" -msimd128 -msse2 src/estimator/kernels_sse2.cpp

# The CSV reader: the reading library's sources as the tool compiles them
# and the tool's output lines (cli/src/output/result_line.cpp), with the
# entry points of js/native/csv_exports.cpp and the float reading and
# writing that emscripten's C++ library lacks (js/native/float_from_chars.cpp,
# js/native/float_to_chars.cpp). The
# reader refuses a file by throwing an exception, which the entry points
# catch: -fwasm-exceptions compiles them to WebAssembly's own exception
# instructions (Node.js 17+, Chrome 95+, Firefox 100+, Safari 15.2+), which
# need no JavaScript from emscripten, as its other way, exceptions thrown
# through JavaScript, would. Its C library's abort() imports WASI's
# proc_exit, which js/src/csv.js answers. The module never gives the reader
# threads, but the reader's entry point refers to its reading in pieces,
# which is therefore linked all the same.
csv_sources=(
    cli/src/reading/column_choice.cpp cli/src/reading/csv_scanner.cpp cli/src/reading/header_rule.cpp
    cli/src/reading/input_encoding.cpp cli/src/reading/key_table.cpp cli/src/reading/message_text.cpp
    cli/src/reading/number_parsing.cpp cli/src/reading/reading_hints.cpp cli/src/reading/series_reader.cpp
    cli/src/reading/reading_in_pieces.cpp cli/src/output/result_line.cpp
    js/native/csv_exports.cpp js/native/float_from_chars.cpp js/native/float_to_chars.cpp
)
csv_exports=(
    ostrivane_csv_read ostrivane_csv_columns ostrivane_csv_words ostrivane_csv_free
    ostrivane_csv_parse_cell ostrivane_csv_result_lines ostrivane_csv_shortest_floats
    ostrivane_csv_text_data ostrivane_csv_text_size ostrivane_csv_text_free malloc free
)
csv_export_list=$(printf '"_%s",' "${csv_exports[@]}")
# -O3: the reader's loops take a fifth less time than at -O2 (the float
# reading, its one arithmetic, is held to the native build's bits by
# js/test/numbers.test.js).
csv_flags=(-std=c++17 -O3 -ffp-contract=off -fno-fast-math -fwasm-exceptions
    -Wall -Wextra -Wshadow -Wconversion -Wdouble-promotion -pedantic -Icli/src)
# One compiler a source, side by side: emcc takes about a second for each.
objects=()
pids=()
for source in "${csv_sources[@]}"; do
    object="$generated/$(basename "${source%.cpp}").o"
    emcc "${csv_flags[@]}" -c "$source" -o "$object" &
    pids+=($!)
    objects+=("$object")
done
for pid in "${pids[@]}"; do wait "$pid"; done
emcc "${csv_flags[@]}" "${objects[@]}" \
    --no-entry -sSTANDALONE_WASM -sEXPORTED_FUNCTIONS="[${csv_export_list%,}]" \
    -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=1MB -sTOTAL_STACK=256KB -sFILESYSTEM=0 \
    -o "$folder/ostrivane-csv.wasm"
echo "build-wasm: $(stat -c %s "$folder/ostrivane-csv.wasm") bytes -> $folder/ostrivane-csv.wasm"
