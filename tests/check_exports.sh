#!/bin/sh
# Reads the shared library's dynamic symbol table and its SONAME and fails
# unless the only defined symbol is Ostrivane, a function.
set -eu
library=$1
defined=$(nm -D --defined-only "$library" | awk '{ print $2 " " $3 }')
if [ "$defined" != "T Ostrivane" ]; then
    echo "expected exactly 'T Ostrivane' in the dynamic symbol table, found:" >&2
    echo "$defined" >&2
    exit 1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != "libostrivane.so.1" ]; then
    echo "expected SONAME libostrivane.so.1, found '$soname'" >&2
    exit 1
fi
echo "exports: Ostrivane only; SONAME $soname"
