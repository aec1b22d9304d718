#!/usr/bin/env bash
# Builds the project and runs the whole test suite: the unit and library
# tests through CTest, again with glibc's FMA and AVX variants of its maths
# functions masked (nothing may depend on which one this machine picks),
# the check that every compiler, optimisation level and x86-64 level
# computes the same bits, the Windows and ARM builds under emulation, the
# Python package, the JavaScript package and its page, the accuracy
# report's claims, the release files and what installs from them, the
# sanitizers and the fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release
echo "test: CTest again with glibc's FMA and AVX code masked"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2,-FMA4,-AVX ctest --preset release
scripts/check-determinism.sh
scripts/test-windows.sh
scripts/test-arm.sh
scripts/test-python.sh
scripts/test-js.sh
scripts/test-accuracy.sh
scripts/test-release.sh
scripts/test-sanitizers.sh
scripts/fuzz.sh
