# Shared by the scripts that test a cross-built library under an emulator
# (test-windows.sh, test-arm.sh); sourced, not run.

# require_tools NAME WHAT HINT TOOL...: returns when every TOOL is on the
# PATH; otherwise fails under CI=true and skips, saying so, elsewhere.
require_tools() {
    local name=$1 what=$2 hint=$3
    shift 3
    local missing=() tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "${CI:-}" = true ]; then
        echo "$name: FAILED: CI needs ${missing[*]}" >&2
        exit 1
    fi
    echo "$name: SKIPPED the $what: ${missing[*]} not installed"
    echo "$name: ($hint)"
    exit 0
}

# run_presets NAME PRESET...: the expected results come from the Linux build
# of this same tree (target windows_vectors); then each PRESET is configured,
# built and tested.
run_presets() {
    local name=$1 preset
    shift
    cmake --preset release >/dev/null
    cmake --build --preset release --target windows_vectors >/dev/null
    for preset in "$@"; do
        echo "$name: $preset"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset"
        ctest --preset "$preset"
    done
}
