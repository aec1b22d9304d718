#!/bin/sh
# Fails when a library holds any x87 instruction. On 64-bit Linux the
# floating-point guard leaves the x87 unit alone, which is sound only while
# no code in the library can execute an x87 instruction.
set -eu
status=0
for library in "$@"; do
    found=$(objdump -d --no-show-raw-insn "$library" |
        awk '$1 ~ /^[0-9a-f]+:$/ && $2 ~ /^f/ { print $2 }' | sort | uniq -c)
    if [ -n "$found" ]; then
        echo "$library holds x87 instructions:" >&2
        echo "$found" >&2
        status=1
    else
        echo "$library: no x87 instruction"
    fi
done
exit $status
