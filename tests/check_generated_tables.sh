#!/bin/sh
# Runs tools/generate_tables.py and fails unless it writes exactly the
# checked-in src/estimator/constant_tables.h. Exits 77 (skipped) when mpmath
# is missing, unless CI=true.
# Usage: check_generated_tables.sh SOURCE_DIR
set -eu
source_dir=$1
if ! /usr/bin/python3 -c 'import mpmath' 2>/dev/null; then
    if [ "${CI:-}" = true ]; then
        echo "FAIL: CI needs python3-mpmath" >&2
        exit 1
    fi
    echo "skipped: python3-mpmath is not installed"
    exit 77
fi
generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
/usr/bin/python3 "$source_dir/tools/generate_tables.py" "$generated"
if ! cmp -s "$generated" "$source_dir/src/estimator/constant_tables.h"; then
    echo "src/estimator/constant_tables.h differs from what tools/generate_tables.py writes:" >&2
    diff "$source_dir/src/estimator/constant_tables.h" "$generated" | head -20 >&2
    exit 1
fi
echo "constant_tables.h is what the generator writes"
