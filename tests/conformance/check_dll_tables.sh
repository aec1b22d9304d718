#!/bin/sh
# Reads a DLL's export and import tables with objdump -p and fails unless it
# is a DLL for the expected machine, its export directory names the module
# MODULE and exports exactly the names EXPORT..., undecorated, and it imports
# from Windows system DLLs only: KERNEL32.dll, msvcrt.dll or the UCRT's
# api-ms-win-crt-* sets. Anything else (the compiler's libgcc_s, libstdc++ or
# libwinpthread) would have to be shipped beside every host.
# Usage: check_dll_tables.sh DLL pei-i386|pei-x86-64 OBJDUMP MODULE EXPORT...
set -eu
if [ $# -lt 5 ]; then
    echo "usage: check_dll_tables.sh DLL pei-i386|pei-x86-64 OBJDUMP MODULE EXPORT..." >&2
    exit 2
fi
dll=$1
format=$2
objdump=$3
expected_module=$4
shift 4
expected_names=$(printf '%s\n' "$@" | LC_ALL=C sort)
expected_count=$#
tables=$("$objdump" -p "$dll")
status=0

found_format=$(printf '%s\n' "$tables" | sed -n 's/.*file format \(.*\)$/\1/p' | head -n 1)
if [ "$found_format" != "$format" ]; then
    echo "FAIL: $dll is '$found_format', expected '$format'"
    status=1
fi

# The export directory: its module name, the number of entries of the
# address table (ordinal-only exports count too) and the exported names.
module=$(printf '%s\n' "$tables" | awk '$1 == "Name" && NF == 3 { print $3; exit }')
addresses=$(printf '%s\n' "$tables" | awk '/^Export Address Table --/ { inside = 1; next }
    inside && /^\t\[/ { n++ } inside && /^$/ { inside = 0 } END { print n + 0 }')
names=$(printf '%s\n' "$tables" | awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
    inside && /^\t\[/ { print $NF } inside && /^$/ { inside = 0 }')
if [ "$module" != "$expected_module" ]; then
    echo "FAIL: the export directory names the module '$module', expected $expected_module"
    status=1
fi
if [ "$addresses" != "$expected_count" ] ||
   [ "$(printf '%s\n' "$names" | LC_ALL=C sort)" != "$expected_names" ]; then
    echo "FAIL: expected exactly the exports" $expected_names "; found $addresses address entries and names:"
    printf '  %s\n' $names
    status=1
fi

imports=$(printf '%s\n' "$tables" | awk '$1 == "DLL" && $2 == "Name:" { print $3 }')
if [ -z "$imports" ]; then
    echo "FAIL: no import table found in $dll"
    status=1
fi
for import in $imports; do
    case $(printf '%s' "$import" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
        *)
            echo "FAIL: $dll imports $import, which is not a Windows system DLL"
            status=1
            ;;
    esac
done

if [ $status -eq 0 ]; then
    echo "ok $dll ($format): exports only" $expected_names "; imports" $imports
fi
exit $status
