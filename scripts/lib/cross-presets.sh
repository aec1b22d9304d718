# Shared by the scripts that test a cross-built library under an emulator
# (test-windows.sh, test-arm.sh); sourced, not run.

source scripts/lib/require.sh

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
