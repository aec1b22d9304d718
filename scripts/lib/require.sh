# What a test script needs before it starts, shared by the scripts/test-*.sh;
# sourced, not run. Each check returns when everything is there; otherwise it
# fails under CI=true (CI installs everything, so a gap is a fault of CI's
# list) and elsewhere skips the script's tests, saying what to install.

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

# require_python_modules NAME WHAT HINT MODULE...: the same for modules of
# Debian's interpreter, /usr/bin/python3 (an earlier python3 on PATH may
# lack Debian's packages).
require_python_modules() {
    local name=$1 what=$2 hint=$3
    shift 3
    local imports
    imports=$(IFS=,; echo "$*")
    /usr/bin/python3 -c "import $imports" 2>/dev/null && return 0
    if [ "${CI:-}" = true ]; then
        echo "$name: FAILED: CI needs the Python modules $* in /usr/bin/python3 ($hint)" >&2
        exit 1
    fi
    echo "$name: SKIPPED the $what: /usr/bin/python3 lacks one of $*"
    echo "$name: ($hint)"
    exit 0
}
