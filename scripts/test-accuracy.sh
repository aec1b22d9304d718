#!/usr/bin/env bash
# Runs the accuracy report (tools/accuracy/) in its reduced configuration and
# checks the headline claims of docs/accuracy.md against it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's interpreter, which has numpy, matplotlib and pytest; an earlier
# python3 on PATH may not.
python=/usr/bin/python3
if ! "$python" -c 'import numpy, matplotlib, pytest' 2>/dev/null; then
    message="test-accuracy: $python lacks numpy, matplotlib or pytest (apt-get install python3-numpy python3-matplotlib python3-pytest)"
    if [ "${CI:-}" = true ]; then
        echo "$message" >&2
        exit 1
    fi
    echo "$message; skipping the accuracy report's test" >&2
    exit 0
fi

[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target ostrivane -j 4 >/dev/null

env -u OSTRIVANE_LIBRARY PYTHONPATH="$PWD/python" PYTHONDONTWRITEBYTECODE=1 MPLBACKEND=Agg \
    "$python" -m pytest -q -p no:cacheprovider tools/accuracy/test_report.py
echo "test-accuracy: the report's reduced run keeps every headline claim"
