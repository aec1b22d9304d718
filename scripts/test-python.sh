#!/usr/bin/env bash
# Tests the Python binding and `python3 -m ostrivane`, which runs the C++
# tool: pytest against the build tree, then an offline
# `pip install --no-build-isolation ./python` into a fresh virtual
# environment, checked from outside the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/require.sh
# Debian's interpreter, which has numpy, pandas, matplotlib and pytest; an
# earlier python3 on PATH may not.
python=/usr/bin/python3
require_python_modules test-python "Python tests" \
    "apt-get install python3-numpy python3-pandas python3-matplotlib python3-pytest python3-setuptools python3-wheel python3-venv" \
    numpy pandas matplotlib pytest setuptools wheel venv

# ostrivane.dask's tests run a local cluster; without dask they are skipped,
# except in CI, which installs it.
if [ "${CI:-}" = true ] && ! "$python" -c 'import dask.dataframe, distributed' 2>/dev/null; then
    echo "test-python: $python lacks dask or distributed (apt-get install python3-dask python3-distributed)" >&2
    exit 1
fi

[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
# The libraries, and the C++ tool that python3 -m ostrivane runs.
cmake --build --preset release --target ostrivane ostrivane_stream ostrivane_tool -j 4 >/dev/null

# The tests import the package from python/ and find the libraries and the
# tool in build/.
env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL PYTHONPATH="$PWD/python" PYTHONDONTWRITEBYTECODE=1 \
    "$python" -m pytest -q -p no:cacheprovider python/tests

scratch=$(mktemp -d)
trap 'rm -rf "$scratch" python/build python/ostrivane.egg-info' EXIT
"$python" -m venv --system-site-packages "$scratch/venv"
env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$scratch/venv/bin/python" -m pip install --quiet --no-build-isolation ./python

# From elsewhere, with nothing pointing at the source tree, the installed
# package must use its own copies of the libraries, the tool and the sample
# data.
(
    cd "$scratch"
    env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL -u PYTHONPATH venv/bin/python - <<'PY'
import pathlib, sys
import ostrivane
for library in (ostrivane.library_path(), ostrivane.stream_library_path()):
    assert pathlib.Path(sys.prefix) in library.parents, f"library not from the venv: {library}"
series = [100 + (i % 20) for i in range(200)]
periods = ostrivane.dominant_period(series)
assert periods[3] == 28 and 8 <= periods[-1] <= 48, periods
estimator = ostrivane.Estimator()
streamed = [estimator.update(x) for x in series[:50]] + list(estimator.extend(series[50:]))
assert streamed == list(periods), "Estimator differs from dominant_period"
try:
    import dask.dataframe
except ImportError:
    pass
else:
    import ostrivane.dask  # part of the installed package
PY
    tool=$(env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL -u PYTHONPATH venv/bin/python -c \
        'import ostrivane._tool as t; print(t.tool_path())')
    case $tool in
        "$scratch"/venv/*) ;;
        *) echo "test-python: tool not from the venv: $tool" >&2; exit 1 ;;
    esac
    env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL -u PYTHONPATH venv/bin/python -m ostrivane \
        --plot chart.png >sunspots.csv 2>/dev/null
    rows=$(wc -l <sunspots.csv)
    [ "$rows" -eq 310 ] || { echo "test-python: installed tool wrote $rows lines, not 310" >&2; exit 1; }
    [ -s chart.png ] || { echo "test-python: installed tool drew no chart" >&2; exit 1; }
)
echo "test-python: tests passed; offline install into a venv works"
