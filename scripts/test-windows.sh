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

source scripts/lib/cross-presets.sh
require_tools test-windows "Windows tests" "apt-get install g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64" i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine wineboot wineserver
run_presets test-windows windows-x86 windows-x64
