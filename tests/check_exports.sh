#!/bin/sh
# Reads the shared library's dynamic symbol table and dynamic section and
# fails unless the only defined symbol is Ostrivane, a function, the SONAME
# is libostrivane.so.1, and the library needs nothing but the C library and
# its maths library: no C++ runtime and no unwinder, which a host would
# otherwise have to ship and load.
# Usage: check_exports.sh LIBRARY [NM] [READELF]   (the target's tools when cross-built)
set -eu
library=$1
nm=${2:-nm}
readelf=${3:-readelf}
defined=$("$nm" -D --defined-only "$library" | awk '{ print $2 " " $3 }')
if [ "$defined" != "T Ostrivane" ]; then
    echo "expected exactly 'T Ostrivane' in the dynamic symbol table, found:" >&2
    echo "$defined" >&2
    exit 1
fi
dynamic=$("$readelf" -d "$library")
soname=$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
if [ "$soname" != "libostrivane.so.1" ]; then
    echo "expected SONAME libostrivane.so.1, found '$soname'" >&2
    exit 1
fi
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | tr '\n' ' ')
if [ "$needed" != "libc.so.6 libm.so.6 " ]; then
    echo "expected NEEDED libc.so.6 and libm.so.6 only, found: $needed" >&2
    exit 1
fi
echo "exports: Ostrivane only; SONAME $soname; NEEDED $needed"
