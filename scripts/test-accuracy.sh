#!/usr/bin/env bash
# Runs the accuracy report (tools/accuracy/) in its reduced configuration and
# checks the headline claims of docs/accuracy.md against it.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/require.sh
# Debian's interpreter, which has numpy, matplotlib and pytest; an earlier
# python3 on PATH may not.
python=/usr/bin/python3
require_python_modules test-accuracy "accuracy report's test" \
    "apt-get install python3-numpy python3-matplotlib python3-pytest" numpy matplotlib pytest

[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target ostrivane -j 4 >/dev/null

env -u OSTRIVANE_LIBRARY PYTHONPATH="$PWD/python" PYTHONDONTWRITEBYTECODE=1 MPLBACKEND=Agg \
    "$python" -m pytest -q -p no:cacheprovider tools/accuracy/test_report.py
echo "test-accuracy: the report's reduced run keeps every headline claim"
