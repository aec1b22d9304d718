#!/bin/sh
# Reads a shared library's dynamic symbol table and dynamic section and fails
# unless
# - the defined symbols are exactly the functions FUNCTION..., each global
#   and at the default version of its node VERSION (name@@VERSION: programs
#   linked before the exports had versions bind to the default one, and no
#   other), plus each node's own absolute symbol, which the linker adds;
# - the nodes given are the only versions the library defines besides its
#   base;
# - the SONAME is SONAME;
# - the library needs nothing but the C library and its maths library (and
#   the dynamic loader, where the stack protector's canary lives on ARM): no
#   C++ runtime and no unwinder, which a host would otherwise have to ship
#   and load.
# Usage: [READELF=tool] check_exports.sh LIBRARY SONAME VERSION FUNCTION...
#            [-- VERSION FUNCTION...]...
# A library whose functions came in several releases names each node with
# its functions, the groups apart by "--". (READELF names the target's tool
# when it is cross-built.)
set -eu
usage="usage: check_exports.sh LIBRARY SONAME VERSION FUNCTION... [-- VERSION FUNCTION...]..."
if [ $# -lt 4 ]; then
    echo "$usage" >&2
    exit 2
fi
library=$1
expected_soname=$2
shift 2
readelf=${READELF:-readelf}

# Each function at its node's default version, and each node's symbol; a
# node without functions is a mistake in the call.
expected=
versions=
names=
version=
functions=0
for argument in "$@" --; do
    if [ "$argument" = -- ]; then
        if [ "$functions" -eq 0 ]; then
            echo "$usage" >&2
            exit 2
        fi
        version=
        functions=0
    elif [ -z "$version" ]; then
        version=$argument
        versions="$versions$version
"
        expected="${expected}OBJECT GLOBAL DEFAULT $version
"
    else
        functions=$((functions + 1))
        names="$names $argument"
        expected="${expected}FUNC GLOBAL DEFAULT $argument@@$version
"
    fi
done
expected=$(printf '%s' "$expected" | LC_ALL=C sort)

# readelf -W --dyn-syms: Num: Value Size Type Bind Vis Ndx Name; the exports
# are the defined ones (section Ndx not UND) that are not local (the ARM
# linkers leave section symbols there, which bind nothing).
defined=$("$readelf" -W --dyn-syms "$library" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" { print $4 " " $5 " " $6 " " $8 }' | LC_ALL=C sort)
if [ "$defined" != "$expected" ]; then
    echo "expected exactly these in the dynamic symbol table:" >&2
    echo "$expected" >&2
    echo "found:" >&2
    echo "$defined" >&2
    exit 1
fi

# The version definitions (readelf -V, .gnu.version_d): the base, which
# carries the SONAME, and the nodes.
definitions=$("$readelf" -W -V "$library" |
    awk '/^Version definition section/ { inside = 1; next }
         /^Version (needs|symbols) section/ { inside = 0 }
         inside && /Name:/ { for (i = 1; i < NF; i++) if ($i == "Name:") print $(i + 1) }' | LC_ALL=C sort | tr '\n' ' ')
expected_definitions=$(printf '%s\n%s' "$expected_soname" "$versions" | LC_ALL=C sort | tr '\n' ' ')
if [ "$definitions" != "$expected_definitions" ]; then
    echo "expected the version definitions $expected_definitions found: $definitions" >&2
    exit 1
fi

dynamic=$("$readelf" -d "$library")
soname=$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
if [ "$soname" != "$expected_soname" ]; then
    echo "expected SONAME $expected_soname, found '$soname'" >&2
    exit 1
fi
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | grep -v '^ld-linux-' | LC_ALL=C sort | tr '\n' ' ')
if [ "$needed" != "libc.so.6 libm.so.6 " ]; then
    echo "expected NEEDED libc.so.6 and libm.so.6 only (and ld-linux), found: $needed" >&2
    exit 1
fi
echo "exports:$names only, at $(printf '%s' "$versions" | tr '\n' ' ' | sed 's/ $//'); SONAME $soname; NEEDED $needed"
