#!/usr/bin/env bash
# Times the 32-bit Windows DLL (the windows-x86 preset) under Wine against the
# 64-bit Linux library, both through the same host program (bench_host.cpp)
# on the same series, alternating three times so that both see the same
# load on a shared machine, and prints the ratio of each round.
# Needs g++-mingw-w64-i686 and wine (with wine32). BENCH_CPU picks the core
# (default 14).
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset release >/dev/null
cmake --build --preset release --target ostrivane >/dev/null
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target ostrivane >/dev/null
windowsHost=build-windows-x86/bench_host.exe
linuxHost=build/bench_host
# ostrivane.h includes the version header that each build generates.
i686-w64-mingw32-g++ -O2 -std=c++17 -msse2 -mfpmath=sse -static -Ibuild-windows-x86/include \
    bench/windows/bench_host.cpp -o "$windowsHost"
c++ -O2 -std=c++17 -Ibuild/include bench/windows/bench_host.cpp -o "$linuxHost" -ldl
export WINEDEBUG=-all
cpu=${BENCH_CPU:-14}
for round in 1 2 3; do
    linux=$(taskset -c "$cpu" "$linuxHost" build/libostrivane.so)
    windows=$(taskset -c "$cpu" wine "$windowsHost" build-windows-x86/Ostrivane.dll)
    echo "round $round"
    echo "$linux"
    echo "$windows"
    paste <(echo "$linux" | sed -n 's/.*walk \([0-9.]*\) ns.*/\1/p') \
          <(echo "$windows" | sed -n 's/.*walk \([0-9.]*\) ns.*/\1/p') |
        awk '{ printf "  sharpen %d: 32-bit DLL / 64-bit Linux = %.2f\n", NR - 1, $2 / $1 }'
done
