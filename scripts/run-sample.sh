#!/usr/bin/env bash
# Builds the library and runs the main job on built-in sample data.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target example_host >/dev/null
exec build/examples/example_host "$@"
