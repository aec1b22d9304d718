#!/bin/sh
# Reads the shared library's undefined dynamic symbols and fails if it calls
# anything beyond the math and memory functions it needs: in particular no
# allocator (malloc, operator new, ...), no I/O and no environment.
set -eu
library=$1
allowed='^(memmove|memset|memcpy|pow|sqrt|__cxa_finalize|__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__stack_chk_fail)$'
imports=$(nm -D --undefined-only "$library" | awk '{ print $NF }' | sed 's/@.*//')
unexpected=$(printf '%s\n' "$imports" | grep -Ev "$allowed" || true)
if [ -n "$unexpected" ]; then
    echo "the library imports more than math and memory functions:" >&2
    echo "$unexpected" >&2
    exit 1
fi
echo "imports:" $imports
