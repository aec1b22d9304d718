#!/usr/bin/env bash
# Long-run check, not part of the test suite: calls the export once on
# random walks of 10^6, 10^7 and 10^8 samples, each in a fresh process, and
# prints per length:
#   s, ns/sample      the call's time, and per sample (constant when linear)
#   arrays            the caller's input and output, 8 bytes per sample
#   peak-arrays       the process's peak resident memory less the arrays:
#                     constant when nothing grows with the series
#   rss-change        resident memory after the call less before it, counted
#                     exactly from the page tables
#   LONG_RUN_LENGTHS  lengths to run (default "1000000 10000000 100000000")
#   LONG_RUN_SHARPEN  sharpen value (default 0)
# Uses the release build in build/ (made if missing). 10^8 samples need
# about 800 MB of memory and a few minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."

lengths=${LONG_RUN_LENGTHS:-"1000000 10000000 100000000"}
sharpen=${LONG_RUN_SHARPEN:-0}

cmake --preset release >/dev/null
cmake --build --preset release --target ostrivane >/dev/null
driver=build/long_run
c++ -std=c++17 -O2 -Iinclude tools/long_run/long_run.cpp -o "$driver" \
    -Lbuild -lostrivane -Wl,-rpath,"$PWD/build"

row='%11s %7s %9s %10s %11s %15s %14s %s\n'
printf "$row" samples sharpen s ns/sample "arrays KiB" "peak-arrays KiB" "rss-change KiB" results
status=0
for n in $lengths; do
    if ! line=$("$driver" "$n" "$sharpen"); then status=1; fi
    read -r samples flag seconds per arrays peak before after verdict <<<"$line"
    printf "$row" "$samples" "$flag" "$seconds" "$per" "$arrays" "$((peak - arrays))" \
        "$((after - before))" "$verdict"
done
exit $status
