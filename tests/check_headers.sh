#!/bin/sh
# Compiles every public header under every language standard it claims, with
# every compiler at hand (gcc and clang, g++ and clang++), under the strict
# warnings a host may build with, and fails on any diagnostic:
#   ostrivane.h           C89, C99, C11, C17; C++11, 14, 17, 20
#   ostrivane_stream.h    C99, C11, C17 (its long long count); C++11 .. 20
#   ostrivane_stream.hpp  C++11, 14, 17, 20
# and each C++ case once more with -fno-exceptions. The C++ wrapper's unit
# calls every member, so that its templates are compiled too.
# Usage: check_headers.sh INCLUDE_DIR...   (the source and generated includes)
set -eu
includes=
for dir in "$@"; do includes="$includes -I$dir"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

strict="-pedantic -Werror -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion"
cat >"$work/ostrivane.h.c" <<'C'
#include "ostrivane.h"
void (OSTRIVANE_CALL *batch)(const float *, int, int, float *) = Ostrivane;
C
cat >"$work/ostrivane_stream.h.c" <<'C'
#include "ostrivane_stream.h"
long long (OSTRIVANE_STREAM_CALL *count)(const OstrivaneStream *) = ostrivane_stream_count;
C
cat >"$work/ostrivane_stream.hpp.cpp" <<'C'
#include <array>
#include <utility>
#include <vector>
#include "ostrivane_stream.hpp"

long long use_every_member(const std::vector<float> &history) {
    ostrivane::Stream stream(true);
    std::array<float, 4> some = {{1.0f, 2.0f, 3.0f, 4.0f}};
    stream.push_in_place(some);
    std::vector<float> periods = stream.push_all(history);
    float one = stream.push(1.0f);
    stream.push(history.data(), static_cast<int>(history.size() / 2), periods.data());
    ostrivane::Stream copy = stream.clone();
    std::vector<unsigned char> saved = copy.save();
    ostrivane::Stream resumed = ostrivane::Stream::load(saved.data(), saved.size());
    resumed = std::move(copy);
    return resumed.count() + static_cast<long long>(stream.peek(one)) + (stream.handle() != nullptr);
}
C
cp "$work/ostrivane.h.c" "$work/ostrivane.h.cpp"
cp "$work/ostrivane_stream.h.c" "$work/ostrivane_stream.h.cpp"

failures=0
checked=0
check() {  # COMPILER UNIT OPTION...
    compiler=$1 unit=$2
    shift 2
    # shellcheck disable=SC2086  # $includes and $strict are lists of options
    if ! "$compiler" "$@" $strict $includes -fsyntax-only "$work/$unit" 2>"$work/messages"; then
        echo "FAILED: $compiler $* on ${unit%.*}:" >&2
        cat "$work/messages" >&2
        failures=$((failures + 1))
    fi
    checked=$((checked + 1))
}

found_c= found_cxx=
for compiler in gcc clang; do
    command -v "$compiler" >/dev/null || continue
    found_c="$found_c $compiler"
    for standard in c89 c99 c11 c17; do check "$compiler" ostrivane.h.c -x c "-std=$standard"; done
    for standard in c99 c11 c17; do check "$compiler" ostrivane_stream.h.c -x c "-std=$standard"; done
done
for compiler in g++ clang++; do
    command -v "$compiler" >/dev/null || continue
    found_cxx="$found_cxx $compiler"
    for standard in c++11 c++14 c++17 c++20; do
        for exceptions in -fexceptions -fno-exceptions; do
            for unit in ostrivane.h.cpp ostrivane_stream.h.cpp ostrivane_stream.hpp.cpp; do
                check "$compiler" "$unit" -x c++ "-std=$standard" "$exceptions"
            done
        done
    done
done
if [ -z "$found_c" ] || [ -z "$found_cxx" ]; then
    echo "no C or no C++ compiler found (gcc or clang, g++ or clang++)" >&2
    exit 1
fi
[ "$failures" -eq 0 ] || { echo "$failures of $checked compilations failed" >&2; exit 1; }
echo "headers: $checked compilations clean with$found_c$found_cxx"
