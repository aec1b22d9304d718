#!/usr/bin/env bash
# The main job: builds the command-line tool and runs it. With no arguments
# it estimates the dominant period of the built-in sample (yearly sunspot
# numbers); any arguments go to the tool (see ostrivane --help).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target ostrivane_tool >/dev/null
exec build/cli/ostrivane "$@"
