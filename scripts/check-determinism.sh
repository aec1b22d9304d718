#!/usr/bin/env bash
# Builds the result digest with g++ and clang at -O0, -O2 and -O3, and at -O2
# for x86-64-v3 (AVX2 and FMA everywhere, as distributions and -march=native
# builds have them), and fails unless all print the same digest of the
# results on the test battery.
set -euo pipefail
cd "$(dirname "$0")/.."

compilers=()
command -v g++ >/dev/null && compilers+=("g++")
command -v clang++ >/dev/null && compilers+=("clang++")
if [ "${#compilers[@]}" -lt 2 ] && [ "${CI:-}" = true ]; then
    echo "check-determinism: CI needs both g++ and clang++" >&2
    exit 1
fi

# The x86-64-v3 builds run only where the processor has what they assume.
flags=("-O0" "-O2" "-O3")
v3_features="avx2 fma bmi2 movbe"
v3_missing=""
for feature in $v3_features; do
    grep -qw "$feature" /proc/cpuinfo 2>/dev/null || v3_missing="$v3_missing $feature"
done
if [ "$(uname -m)" = x86_64 ] && [ -z "$v3_missing" ]; then
    flags+=("-O2 -march=x86-64-v3")
else
    echo "check-determinism: no -march=x86-64-v3 builds: this processor lacks${v3_missing:- x86-64}"
fi

root=build-determinism
rm -f "$root"/*.digest
mkdir -p "$root"
pids=()
for compiler in "${compilers[@]}"; do
    for flag in "${flags[@]}"; do
        dir="$root/$compiler$(printf '%s' "$flag" | tr -d ' ' | tr '=' '-')"
        (
            cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER="$compiler" \
                -DCMAKE_CXX_FLAGS="$flag" -DCMAKE_C_FLAGS="$flag" >"$dir.log" 2>&1 &&
            cmake --build "$dir" --target result_digest >>"$dir.log" 2>&1 &&
            "$dir/tests/result_digest" >"$dir.digest"
        ) &
        pids+=($!)
    done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if [ $status -ne 0 ]; then
    echo "check-determinism: a build failed; see $root/*.log" >&2
    exit 1
fi

reference=""
failed=0
for digest in "$root"/*.digest; do
    if [ -z "$reference" ]; then
        reference=$digest
    elif ! cmp -s "$reference" "$digest"; then
        echo "check-determinism: $(basename "$digest" .digest) differs from $(basename "$reference" .digest)" >&2
        failed=1
    fi
done
count=$(ls "$root"/*.digest | wc -l)
[ $failed -eq 0 ] || exit 1
echo "check-determinism: $count builds agree bit for bit ($(tail -1 "$reference"))"
