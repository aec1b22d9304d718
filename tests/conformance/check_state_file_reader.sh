#!/bin/sh
# Hands the stream host damaged copies of a saved-state file and fails unless
# each is refused with the exit status and the message that name the fault:
# a damaged file must never crash the reader nor be taken for a good one.
# Usage: check_state_file_reader.sh HOST VECTORS STATES
# The file's first case is the 8-sample worked example, so its first state
# sits at byte 16: sample count at 16, split at 20, saved length at 24, the
# saved bytes from 28 on, and the second state's saved bytes from 1204 on.
set -eu
host=$1
vectors=$2
states=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# patch FILE OFFSET BYTES: overwrites bytes (printf escapes) at OFFSET.
patch() {
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# expect NAME STATUS PATTERN: runs the host on $work/NAME.
expect() {
    set +e
    output=$("$host" states "$vectors" "$work/$1" 2>&1)
    code=$?
    set -e
    if [ "$code" -ne "$2" ] || ! printf '%s\n' "$output" | grep -q -- "$3"; then
        echo "FAIL $1: expected status $2 and '$3', got status $code:"
        printf '%s\n' "$output" | head -n 5 | sed 's/^/  /'
        status=1
    else
        echo "ok $1: $(printf '%s\n' "$output" | grep -- "$3" | head -n 1)"
    fi
}

copy() { cp "$states" "$work/$1"; }

: > "$work/empty"
expect empty 2 "truncated at byte 0 while reading the file signature"
copy magic; patch "$work/magic" 0 'X'
expect magic 2 "not a saved-state file (bad signature)"
copy version; patch "$work/version" 8 '\002'
expect version 2 "format version 2, expected 1"
copy count; patch "$work/count" 12 '\001\000\000\000'
expect count 2 "1 states for a vector file of"
copy length; patch "$work/length" 16 '\011'
expect length 2 "sample count 9, but the case has 8"
copy split; patch "$work/split" 20 '\011'
expect split 2 "split 9 beyond the case's 8 samples"
copy saved_length; patch "$work/saved_length" 24 '\000\001'
expect saved_length 2 "saved length 256, expected 1164"
head -c 2000 "$states" > "$work/truncated"
expect truncated 2 "truncated at byte 1204 while reading state 2 .*saved state"
copy trailing; printf '\000' >> "$work/trailing"
expect trailing 2 "unexpected data after the last state"
# A file intact but for one saved byte: the library refuses the state.
copy checksum; patch "$work/checksum" 128 '\377'
expect checksum 1 "refused (error 7"
exit $status
