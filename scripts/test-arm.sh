#!/usr/bin/env bash
# Cross-builds the library for 64-bit ARM and 32-bit hard-float ARM Linux and
# runs the ARM test host under QEMU's user-mode emulation: the conformance
# vectors written by the x86-64 Linux build (bit for bit), the same in hostile
# floating-point states (flush-to-zero, default NaN, directed rounding, flags
# raised) that must come back unchanged, and the library's exports and
# dependencies. Only the plain kernels run there; nothing is timed.
# Needs g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf and qemu-user. Without
# them it skips, and says so; with CI=true it fails instead.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for tool in aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ qemu-aarch64 qemu-arm; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "test-arm: FAILED: CI needs ${missing[*]}" >&2
        exit 1
    fi
    echo "test-arm: SKIPPED the ARM tests: ${missing[*]} not installed"
    echo "test-arm: (apt-get install g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user)"
    exit 0
fi

# The expected results come from the x86-64 Linux build of this same tree.
cmake --preset release >/dev/null
cmake --build --preset release --target windows_vectors >/dev/null

for preset in linux-aarch64 linux-armhf; do
    echo "test-arm: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
