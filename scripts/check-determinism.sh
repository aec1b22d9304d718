#!/usr/bin/env bash
# Builds the result digest with g++ and clang at -O0, -O2 and -O3 and fails
# unless all six print the same digest of the results on the test battery.
set -euo pipefail
cd "$(dirname "$0")/.."

compilers=()
command -v g++ >/dev/null && compilers+=("g++")
command -v clang++ >/dev/null && compilers+=("clang++")
if [ "${#compilers[@]}" -lt 2 ] && [ "${CI:-}" = true ]; then
    echo "check-determinism: CI needs both g++ and clang++" >&2
    exit 1
fi

root=build-determinism
mkdir -p "$root"
pids=()
for compiler in "${compilers[@]}"; do
    for level in O0 O2 O3; do
        dir="$root/$compiler-$level"
        (
            cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER="$compiler" \
                -DCMAKE_CXX_FLAGS="-$level" -DCMAKE_C_FLAGS="-$level" >"$dir.log" 2>&1 &&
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
