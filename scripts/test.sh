#!/usr/bin/env bash
# Builds the project and runs the whole test suite: the unit and library
# tests through CTest, again with glibc's FMA and AVX variants of its maths
# functions masked (nothing may depend on which one this machine picks),
# the check that every compiler, optimisation level and x86-64 level
# computes the same bits, the Windows and ARM builds under emulation, the
# Python package, the JavaScript package and its page, the R package
# (R CMD check --as-cran), the accuracy report's claims, the release files
# and what installs from them, the sanitizers and the fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time is noted, and all of them at the end, so that the step
# that makes the suite slow is seen.
times=()
step() {
    local start=$SECONDS
    "$@"
    times+=("$(printf '%5d s  %s' $((SECONDS - start)) "$*")")
}
masked() { GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2,-FMA4,-AVX "$@"; }

step cmake --preset release >/dev/null
step cmake --build --preset release
step ctest --preset release
echo "test: CTest again with glibc's FMA and AVX code masked"
step masked ctest --preset release
step scripts/check-determinism.sh
step scripts/test-windows.sh
step scripts/test-arm.sh
step scripts/test-python.sh
step scripts/test-js.sh
step scripts/test-r.sh
step scripts/test-accuracy.sh
step scripts/test-release.sh
step scripts/test-sanitizers.sh
step scripts/fuzz.sh
echo "test: every step passed, in $SECONDS s:"
printf 'test: %s\n' "${times[@]}"
