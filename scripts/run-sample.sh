#!/usr/bin/env bash
# The main job: builds the command-line tool and runs it. With no arguments
# it estimates the dominant period of the built-in sample (yearly sunspot
# numbers); any arguments go to the tool (see ostrivane --help) and file
# names in them are taken relative to the directory it was started from.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

(
    cd "$root"
    cmake --preset release >/dev/null
    cmake --build --preset release --target ostrivane_tool >/dev/null
)
exec "$root/build/cli/ostrivane" "$@"
