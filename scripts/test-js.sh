#!/usr/bin/env bash
# Builds the WebAssembly module and tests the npm package in js/ with Node's
# own test runner: the conformance vectors and saved states the Linux build
# writes (bit for bit, both ways), the streaming splits, refused input, the
# CSV rules against the tool itself, and the demo page in headless Chromium
# (whose screenshot lands in build/js/demo.png), the declarations compiled
# by tsc. Then `npm pack`, an offline
# install of the tarball into an empty folder, and a smoke test there.
# Needs emscripten, node-acorn, nodejs, npm and chromium; without them it
# skips, and says so; with CI=true it fails instead.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/require.sh
source scripts/lib/npm-smoke.sh
require_tools test-js "JavaScript tests" "apt-get install emscripten node-acorn nodejs npm chromium" emcc node npm chromium

[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
# The vectors, the Linux states and stream host, and the tool the CSV rules are held to.
cmake --build --preset release --target windows_vectors ostrivane_tool -j 4 >/dev/null
scripts/build-wasm.sh
# The package's licence and version are the project's.
if ! cmp -s LICENSE js/LICENSE; then
    echo "test-js: js/LICENSE differs from LICENSE (copy it: cp LICENSE js/LICENSE)" >&2
    exit 1
fi
project_version=$(sed -n 's/^project(ostrivane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
package_version=$(node -p 'require("./js/package.json").version')
if [ "$package_version" != "$project_version" ]; then
    echo "test-js: js/package.json has version $package_version, CMakeLists.txt $project_version" >&2
    exit 1
fi

# The test-only tools (TypeScript 5.9 and 5.0 for the declarations; Vite,
# webpack, Rollup and esbuild for a bundled app) from test/apps' lock file,
# never the package's dependencies: a few seconds from npm's cache. No
# install script runs: esbuild's only checks its binary, and the native
# parts of Vite and Rollup come as packages of their own.
echo "test-js: npm ci in js/test/apps (TypeScript, Vite, webpack, Rollup, esbuild)"
(cd js/test/apps && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund --silent)

echo "test-js: node --test ($(node --version))"
(cd js && node --test test/*.test.js)

echo "test-js: npm pack, installed offline into an empty folder"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd js && npm pack --silent --pack-destination "$scratch" >/dev/null)
tarball=$(ls "$scratch"/ostrivane-*.tgz)
tar -tzf "$tarball" | sort > "$scratch/contents"
npm_smoke "$tarball" "$scratch/app"
echo "test-js: the tarball holds $(wc -l < "$scratch/contents") files; the smoke test passed"
