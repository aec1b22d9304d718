#!/usr/bin/env bash
# Builds the project and runs the whole test suite: the unit and library
# tests through CTest, then the check that every compiler and optimisation
# level computes the same bits.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release
scripts/check-determinism.sh
scripts/test-windows.sh
scripts/test-python.sh
scripts/test-sanitizers.sh
scripts/fuzz.sh
