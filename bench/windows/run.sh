#!/usr/bin/env bash
# Builds the 32-bit Windows DLL and the Windows benchmark host, then times the
# DLL under Wine on the same series as bench/bench_estimator. Needs
# i686-w64-mingw32-g++ and wine (apt-get install g++-mingw-w64-i686 wine).
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-bench-win32
mkdir -p "$dir"
log=$dir/build.log
toolchain=cmake/toolchains/i686-w64-mingw32.cmake
if [ -f "$toolchain" ]; then
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF >"$log" 2>&1
else
    # Without the project's toolchain file: the same cross compiler, named here.
    cmake -S . -B "$dir" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 \
        -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc -DCMAKE_CXX_COMPILER=i686-w64-mingw32-g++ \
        -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc -static-libstdc++" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$log" 2>&1
fi
cmake --build "$dir" --target ostrivane -j 4 >>"$log" 2>&1
i686-w64-mingw32-g++ -O2 -std=c++17 -msse2 -mfpmath=sse -static \
    bench/windows/bench_host.cpp -o "$dir/bench_host.exe"
export WINEDEBUG=-all
taskset -c "${BENCH_CPU:-14}" wine "$dir/bench_host.exe" "$dir/Ostrivane.dll"
