#!/bin/sh
# Reads a shared library's dynamic symbol table and dynamic section and fails
# unless the defined symbols are exactly the functions FUNCTION... (type T),
# the SONAME is SONAME, and the library needs nothing but the C library and
# its maths library: no C++ runtime and no unwinder, which a host would
# otherwise have to ship and load.
# Usage: [NM=tool] [READELF=tool] check_exports.sh LIBRARY SONAME FUNCTION...
# (NM and READELF name the target's tools when it is cross-built.)
set -eu
if [ $# -lt 3 ]; then
    echo "usage: check_exports.sh LIBRARY SONAME FUNCTION..." >&2
    exit 2
fi
library=$1
expected_soname=$2
shift 2
nm=${NM:-nm}
readelf=${READELF:-readelf}
expected=$(for name in "$@"; do echo "T $name"; done | LC_ALL=C sort)
defined=$("$nm" -D --defined-only "$library" | awk '{ print $2 " " $3 }' | LC_ALL=C sort)
if [ "$defined" != "$expected" ]; then
    echo "expected exactly these in the dynamic symbol table:" >&2
    echo "$expected" >&2
    echo "found:" >&2
    echo "$defined" >&2
    exit 1
fi
dynamic=$("$readelf" -d "$library")
soname=$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
if [ "$soname" != "$expected_soname" ]; then
    echo "expected SONAME $expected_soname, found '$soname'" >&2
    exit 1
fi
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort | tr '\n' ' ')
if [ "$needed" != "libc.so.6 libm.so.6 " ]; then
    echo "expected NEEDED libc.so.6 and libm.so.6 only, found: $needed" >&2
    exit 1
fi
echo "exports:" "$@" "only; SONAME $soname; NEEDED $needed"
