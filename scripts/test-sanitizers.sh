#!/usr/bin/env bash
# Builds the project twice more and runs tests there:
#   build-asan/  everything with AddressSanitizer and UndefinedBehaviorSanitizer
#                (any report is fatal), then the whole CTest suite;
#   build-tsan/  the multi-threaded test with ThreadSanitizer.
# g++ is used because its sanitizer runtimes are shared libraries, so the
# instrumented libostrivane.so still links with --no-undefined.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v g++ >/dev/null; then
    echo "test-sanitizers: g++ is needed" >&2
    exit 1
fi

# Configures and builds directory $1 with sanitizer flags $2, building the
# targets that follow (all of them when none are given).
build() {
    local dir=$1 flags="-O1 -g -fno-omit-frame-pointer $2"
    shift 2
    mkdir -p "$dir"
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None \
               -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
               -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" &&
           cmake --build "$dir" -j "$(nproc)" "${targets[@]}"; } >"$dir/build.log" 2>&1; then
        tail -n 40 "$dir/build.log" >&2
        echo "test-sanitizers: the build in $dir failed; see $dir/build.log" >&2
        exit 1
    fi
}

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all"
# The export tests are left to the release build: the instrumented
# libraries need the sanitizer runtimes besides libc and libm. So are the
# kill -9 trials, which only start and kill the tool, a thousand times.
ctest --test-dir build-asan --output-on-failure -j 8 -E '^(cli[.]end_to_end[.].*|cli[.]kill_resume|exports[.].*)$'
# The tool's end-to-end test runs the instrumented tool, and also loads the
# instrumented library into an uninstrumented Python through ctypes: that
# needs the sanitizer runtimes preloaded, and Python's own allocations are
# not ours to leak-check.
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0} \
    ctest --test-dir build-asan --output-on-failure -j 8 -R '^cli[.]end_to_end[.]'

build build-tsan "-fsanitize=thread" thread_tests
build-tsan/tests/thread_tests
