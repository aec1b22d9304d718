#!/usr/bin/env bash
# Builds the project and runs the whole test suite: the unit and library
# tests through CTest, again with glibc's FMA and AVX variants of its maths
# functions masked (nothing may depend on which one this machine picks),
# the check that every compiler, optimisation level and x86-64 level
# computes the same bits, the Windows and ARM builds under emulation, the
# Python package, the JavaScript package and its page, the R package
# (R CMD check --as-cran), the accuracy report's claims, the release files
# and what installs from them, the sanitizers and the fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build first; then the steps, which each build and test in folders of
# their own, side by side: the machine's processors are many, and run one
# after another the steps left most of them idle. Each step's output goes
# to build/test-logs/STEP.log, shown when the step fails; each step's time
# is noted, and all of them at the end. The release test runs last and
# alone, as it installs the Debian package into the system for a moment.
logs=build/test-logs
times=()
failed=()
masked() { GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2,-FMA4,-AVX "$@"; }

# together NAME:COMMAND...: runs the commands at once, each with its output
# in its log, and waits for all of them.
together() {
    local names=() pids=() job name
    for job in "$@"; do
        name=${job%%:*}
        (
            start=$SECONDS
            status=0
            eval "${job#*:}" >"$logs/$name.log" 2>&1 || status=$?
            echo "$((SECONDS - start)) $status" >"$logs/$name.status"
        ) &
        names+=("$name")
        pids+=($!)
    done
    local i seconds status
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || true
        read -r seconds status <"$logs/${names[$i]}.status"
        times+=("$(printf '%5d s  %s' "$seconds" "${names[$i]}")")
        if [ "$status" -eq 0 ]; then
            echo "test: ${names[$i]} passed in $seconds s"
        else
            failed+=("${names[$i]}")
            echo "test: ${names[$i]} FAILED (exit $status) after $seconds s; the end of $logs/${names[$i]}.log:" >&2
            tail -n 60 "$logs/${names[$i]}.log" >&2
        fi
    done
}

cmake --preset release >/dev/null
start=$SECONDS
cmake --build --preset release
times+=("$(printf '%5d s  %s' $((SECONDS - start)) "the build")")
rm -rf "$logs"
mkdir -p "$logs"

together \
    "ctest:ctest --preset release && echo 'test: CTest again with glibc'\''s FMA and AVX code masked' && masked ctest --preset release" \
    "determinism:scripts/check-determinism.sh" \
    "windows:scripts/test-windows.sh" \
    "arm:scripts/test-arm.sh" \
    "python:scripts/test-python.sh" \
    "js:scripts/test-js.sh" \
    "r:scripts/test-r.sh" \
    "accuracy:scripts/test-accuracy.sh" \
    "sanitizers:scripts/test-sanitizers.sh" \
    "fuzz:scripts/fuzz.sh"
[ ${#failed[@]} -eq 0 ] && together "release:scripts/test-release.sh"

printf 'test: %s\n' "${times[@]}"
if [ ${#failed[@]} -ne 0 ]; then
    echo "test: FAILED: ${failed[*]} (logs in $logs/)" >&2
    exit 1
fi
echo "test: every step passed, in $SECONDS s"
