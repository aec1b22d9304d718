#!/usr/bin/env bash
# Cross-builds Ostrivane.dll and OstrivaneStream.dll for 32-bit and 64-bit
# Windows with MinGW-w64 and runs the Windows tests under Wine: the DLLs'
# export and import tables, the conformance vectors written by the Linux
# build (bit for bit), the hostile floating-point environments, loading and
# the calling convention, and the resumable estimator's saved states carried
# from Linux to Windows and back.
# Needs g++-mingw-w64-i686, g++-mingw-w64-x86-64 and Wine (wine, wine32:i386,
# wine64). Without them it skips, and says so; with CI=true it fails instead.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine wineboot wineserver; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "test-windows: FAILED: CI needs ${missing[*]}" >&2
        exit 1
    fi
    echo "test-windows: SKIPPED the Windows tests: ${missing[*]} not installed"
    echo "test-windows: (apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64)"
    exit 0
fi

# The expected results and the Linux states come from the Linux build of
# this same tree, whose stream host also checks the Windows host's states.
cmake --preset release >/dev/null
cmake --build --preset release --target windows_vectors >/dev/null

for preset in windows-x86 windows-x64; do
    echo "test-windows: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
