#!/usr/bin/env bash
# Tests the R package: makes the source package from r/ and the library's
# own sources (r/tools/make-source.sh), then `R CMD build` and
# `R CMD check --as-cran` offline, with the conformance vectors of the CMake
# build given to the tests; then installs the tarball again with
# -O3 -march=native in the user's Makevars and runs the tests against that
# build, which must give the same bits.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/require.sh
require_tools test-r "R package tests" \
    "apt-get install r-base-dev r-cran-testthat r-cran-zoo r-cran-xts r-cran-data.table" \
    R Rscript
if ! Rscript -e 'for (p in c("testthat", "zoo", "xts")) if (!requireNamespace(p, quietly = TRUE)) quit(status = 1)' 2>/dev/null; then
    if [ "${CI:-}" = true ]; then
        echo "test-r: FAILED: CI needs the R packages testthat, zoo and xts (r-cran-testthat r-cran-zoo r-cran-xts)" >&2
        exit 1
    fi
    echo "test-r: SKIPPED the R package tests: testthat, zoo or xts not installed"
    echo "test-r: (apt-get install r-cran-testthat r-cran-zoo r-cran-xts r-cran-data.table)"
    exit 0
fi

[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release --target windows_vectors -j 4 >/dev/null
export OSTRIVANE_VECTORS=$PWD/build/tests/conformance/windows_vectors.bin
[ -f "$OSTRIVANE_VECTORS" ] || { echo "test-r: no $OSTRIVANE_VECTORS after the build" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
r/tools/make-source.sh "$scratch/source/ostrivane" >/dev/null
version=$(sed -n 's/^Version: //p' "$scratch/source/ostrivane/DESCRIPTION")
(cd "$scratch" && R CMD build --no-manual source/ostrivane >build.log 2>&1) ||
    { cat "$scratch/build.log" >&2; echo "test-r: FAILED: R CMD build" >&2; exit 1; }
tarball=$scratch/ostrivane_$version.tar.gz

# Offline: none of the checks that ask a server (CRAN's package lists, the
# clock); the user's own Makevars (and a ~/.R/check.Renviron) stay out of
# the checked build.
empty=$scratch/empty-makevars
: >"$empty"
(cd "$scratch" && env _R_CHECK_CRAN_INCOMING_REMOTE_=FALSE _R_CHECK_SYSTEM_CLOCK_=FALSE \
    _R_CHECK_FORCE_SUGGESTS_=FALSE R_MAKEVARS_USER="$empty" R_CHECK_ENVIRON=none \
    R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1) ||
    { cat "$scratch/check.log" >&2; echo "test-r: FAILED: R CMD check" >&2; exit 1; }
if grep -E '\.\.\. (ERROR|WARNING)$' "$scratch/check.log" >/dev/null; then
    cat "$scratch/check.log" >&2
    echo "test-r: FAILED: R CMD check reported an ERROR or a WARNING" >&2
    exit 1
fi
# Every NOTE must be one docs/r.md explains.
notes=$(grep -E '\.\.\. NOTE$' "$scratch/check.log" | sed 's/^\* checking //; s/ \.\.\. NOTE$//' || true)
while IFS= read -r note; do
    [ -z "$note" ] && continue
    grep -F -- "$note" docs/r.md >/dev/null ||
        { sed -n '/NOTE$/,/^\*/p' "$scratch/check.log" >&2; echo "test-r: FAILED: a NOTE docs/r.md does not explain: $note" >&2; exit 1; }
done <<<"$notes"
echo "test-r: R CMD check --as-cran: $(grep "^Status:" "$scratch/check.log")"

# The same tests on a build with the flags a user may put in ~/.R/Makevars.
native=$scratch/native-makevars
printf 'CXXFLAGS = -O3 -march=native\nCXX17FLAGS = -O3 -march=native\nCFLAGS = -O3 -march=native\n' >"$native"
mkdir -p "$scratch/native-library"
R_MAKEVARS_USER="$native" R CMD INSTALL --no-test-load -l "$scratch/native-library" "$tarball" \
    >"$scratch/native.log" 2>&1 || { cat "$scratch/native.log" >&2; echo "test-r: FAILED: -O3 -march=native install" >&2; exit 1; }
grep -q -- '-O3 -march=native.*-ffp-contract=off' "$scratch/native.log" ||
    { echo "test-r: FAILED: the -O3 -march=native build did not put the exactness flags last" >&2; exit 1; }
tar -xzf "$tarball" -C "$scratch" ostrivane/tests
(cd "$scratch/ostrivane/tests" && R_LIBS="$scratch/native-library" Rscript -e \
    'library(testthat); library(ostrivane); test_dir("testthat", stop_on_failure = TRUE, reporter = "summary")' \
    >"$scratch/native-tests.log" 2>&1) ||
    { cat "$scratch/native-tests.log" >&2; echo "test-r: FAILED: the tests on the -O3 -march=native build" >&2; exit 1; }
echo "test-r: the R package passed R CMD check --as-cran and its tests under -O3 -march=native"
