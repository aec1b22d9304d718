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

source scripts/lib/cross-presets.sh
require_tools test-arm "ARM tests" "apt-get install g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user" aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ qemu-aarch64 qemu-arm
run_presets test-arm linux-aarch64 linux-armhf
