#!/bin/bash
# The tool on two big files, an earlier build and this one side by side:
# seconds (the best of RUNS) and peak memory (the largest RSS of those runs,
# from /usr/bin/time), with the default threads and with --threads 1, and a
# check that both builds write the same bytes; then DuckDB reading and
# writing the same files, when bench/duckdb has its package (npm ci there).
#
# Usage: cli/bench/big_files.sh OLD_TOOL NEW_TOOL [RUNS]
#   RUNS defaults to 3. The files are made in a temporary folder, removed at
#   the end (set KEEP=FOLDER to make and keep them there instead, and to
#   reuse them on the next run):
#   series.csv  10^7 rows of i,close (cli/bench/series_file.py)
#   table.csv   2,000 symbols of 10,000 closes, interleaved by date
#               (bench/long_table.py 2000 10000), run with --by symbol
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 OLD_TOOL NEW_TOOL [RUNS]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ -n "${KEEP:-}" ]]; then
    folder=$KEEP
    mkdir -p "$folder"
else
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
[[ -s "$folder/series.csv" ]] || /usr/bin/python3 "$here/series_file.py" 10000000 "$folder/series.csv"
[[ -s "$folder/table.csv" ]] || /usr/bin/python3 "$root/bench/long_table.py" 2000 10000 "$folder/table.csv"

# One configuration: best seconds and peak KB over the runs, and the output.
measure() {
    local tool=$1 output=$2
    shift 2
    local best="" peak=0 seconds kilobytes
    for ((run = 0; run < runs; run++)); do
        read -r seconds kilobytes < <(/usr/bin/time -f '%e %M' "$tool" "$@" 2>&1 >"$output" | tail -n 1)
        if [[ -z "$best" ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
        if ((kilobytes > peak)); then peak=$kilobytes; fi
    done
    echo "$best $peak"
}

for file in series table; do
    echo "$file.csv: $(stat -L -c %s "$folder/$file.csv") bytes, $(wc -l < "$folder/$file.csv") lines"
done
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-10s %-14s %10s %10s %12s %12s %s\n' file threads "old s" "new s" "old MB" "new MB" "same bytes"
for file in series table; do
    args=("$folder/$file.csv")
    [[ $file == table ]] && args+=(--by symbol)
    for threads in default 1; do
        extra=()
        [[ $threads == 1 ]] && extra=(--threads 1)
        read -r old_s old_kb < <(measure "$old" "$folder/old.out" "${args[@]}" "${extra[@]}")
        read -r new_s new_kb < <(measure "$new" "$folder/new.out" "${args[@]}" "${extra[@]}")
        same=no
        cmp -s "$folder/old.out" "$folder/new.out" && same=yes
        printf '%-10s %-14s %10s %10s %12.1f %12.1f %s\n' "$file" "$threads" "$old_s" "$new_s" \
            "$(echo "$old_kb / 1024" | bc -l)" "$(echo "$new_kb / 1024" | bc -l)" "$same"
    done
done
rm -f "$folder/old.out" "$folder/new.out"

# The yardstick: DuckDB merely reading each file and writing it back as CSV,
# on every processor, where the tool computes a column as well. Its whole
# process (Node.js started, the file read and written) against the tool's;
# the copy alone as DuckDB times it in brackets. With bench/duckdb's
# package installed (npm ci there); without it, skipped.
duckdb=$root/bench/duckdb
if [[ -d "$duckdb/node_modules/@duckdb/node-api" ]]; then
    printf '%-10s %-14s %10s %12s\n' file "DuckDB" "s (copy)" "MB"
    for file in series table; do
        best="" copy="" peak=0
        for ((run = 0; run < runs; run++)); do
            /usr/bin/time -o "$folder/duckdb.time" -f '%e %M' \
                node "$duckdb/read_write.mjs" "$folder/$file.csv" "$folder/duckdb.out" "$(nproc)" >"$folder/duckdb.json"
            read -r seconds kilobytes <"$folder/duckdb.time"
            if [[ -z "$best" ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=$seconds
                copy=$(sed 's/.*"seconds":\([0-9.]*\).*/\1/' "$folder/duckdb.json")
            fi
            if ((kilobytes > peak)); then peak=$kilobytes; fi
        done
        printf '%-10s %-14s %10s %12.1f\n' "$file" "$(nproc) threads" "$best ($(printf '%.2f' "$copy"))" \
            "$(echo "$peak / 1024" | bc -l)"
    done
    rm -f "$folder/duckdb.out" "$folder/duckdb.json" "$folder/duckdb.time"
else
    echo "DuckDB: skipped (no $duckdb/node_modules; run npm ci there)"
fi
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
