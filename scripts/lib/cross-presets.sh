# Shared by the scripts that test a cross-built library under an emulator
# (test-windows.sh, test-arm.sh); sourced, not run.

source scripts/lib/require.sh

# run_presets NAME PRESET...: the expected results come from the Linux build
# of this same tree (target windows_vectors); then each PRESET is configured,
# built and tested.
run_presets() {
    local name=$1 preset
    shift
    # Configured only when it is not: the suite runs the Windows and ARM
    # steps side by side, and two configure runs in one build folder trip
    # over each other's files ("configure_file: No such file or directory").
    [ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
    cmake --build --preset release --target windows_vectors >/dev/null
    for preset in "$@"; do
        echo "$name: $preset"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset"
        ctest --preset "$preset"
    done
}
