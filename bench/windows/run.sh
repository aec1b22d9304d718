#!/usr/bin/env bash
# Builds the 32-bit Windows DLL (the windows-x86 preset) and the Windows
# benchmark host, then times the DLL under Wine on the same series as
# bench/bench_estimator. Needs g++-mingw-w64-i686 and wine (with wine32).
# BENCH_CPU picks the core (default 14).
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target ostrivane >/dev/null
host=build-windows-x86/bench_host.exe
i686-w64-mingw32-g++ -O2 -std=c++17 -msse2 -mfpmath=sse -static \
    bench/windows/bench_host.cpp -o "$host"
export WINEDEBUG=-all
taskset -c "${BENCH_CPU:-14}" wine "$host" build-windows-x86/Ostrivane.dll
