#!/bin/sh
# Reads a shared library's dynamic symbol table and its SONAME and fails
# unless the defined symbols are exactly the functions FUNCTION... (type T)
# and the SONAME is SONAME.
# Usage: check_exports.sh LIBRARY SONAME FUNCTION...
set -eu
if [ $# -lt 3 ]; then
    echo "usage: check_exports.sh LIBRARY SONAME FUNCTION..." >&2
    exit 2
fi
library=$1
expected_soname=$2
shift 2
expected=$(for name in "$@"; do echo "T $name"; done | LC_ALL=C sort)
defined=$(nm -D --defined-only "$library" | awk '{ print $2 " " $3 }' | LC_ALL=C sort)
if [ "$defined" != "$expected" ]; then
    echo "expected exactly these in the dynamic symbol table:" >&2
    echo "$expected" >&2
    echo "found:" >&2
    echo "$defined" >&2
    exit 1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != "$expected_soname" ]; then
    echo "expected SONAME $expected_soname, found '$soname'" >&2
    exit 1
fi
echo "exports:" "$@" "only; SONAME $soname"
