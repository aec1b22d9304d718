# npm_smoke TARBALL FOLDER: installs the npm package TARBALL offline into the
# empty FOLDER and runs js/test/smoke.mjs there, which holds the installed
# package to the tool's results on the sunspot sample. Sourced by
# scripts/test-js.sh (a tarball packed from js/) and scripts/test-release.sh
# (the release's own); needs build/cli/ostrivane.
npm_smoke() {
    local tarball=$1 folder=$2
    mkdir -p "$folder"
    cp js/test/smoke.mjs data/sunspots_yearly.csv "$folder/"
    build/cli/ostrivane data/sunspots_yearly.csv --sharpen >"$folder/expected.csv" 2>/dev/null
    (cd "$folder" &&
        npm init -y >/dev/null &&
        npm install --offline --no-audit --no-fund --ignore-scripts --silent "$tarball" &&
        node smoke.mjs)
}
