#!/bin/sh
# A program linked before the exports had versions must still load and run
# against the versioned libraries: its references carry no version, and the
# loader must bind each to the symbol's default version. This links such a
# program against stand-ins of the two libraries (same SONAMEs, the same
# names exported with no version, as 1.0 and 1.1.0 before the version nodes
# shipped them), then runs it with the real libraries in their place, every
# symbol bound at load time. It fails if an export lost its default version
# (name@VERSION instead of name@@VERSION) or if the SONAMEs moved.
# Usage: check_unversioned_program.sh CC INCLUDE_DIR... -- LIBRARY STREAM_LIBRARY
set -eu
cc=$1
shift
includes=
while [ "$1" != "--" ]; do includes="$includes -I$1"; shift; done
shift
library=$1
stream_library=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-ins: the names alone matter to the link.
printf 'void Ostrivane(void) {}\n' >"$work/batch.c"
for name in new free copy push push_many peek count sharpen save load error_text \
            estimate_parallel; do
    printf 'void ostrivane_stream_%s(void) {}\n' "$name"
done >"$work/stream.c"
mkdir "$work/old" "$work/new"
"$cc" -shared -fPIC -o "$work/old/libostrivane.so" -Wl,-soname,libostrivane.so.1 "$work/batch.c"
"$cc" -shared -fPIC -o "$work/old/libostrivane_stream.so" -Wl,-soname,libostrivane_stream.so.1 "$work/stream.c"

cat >"$work/program.c" <<'C'
#include <stdio.h>
#include <math.h>
#include "ostrivane.h"
#include "ostrivane_stream.h"

/* A sinusoid of period 20: both libraries give their results, and agree. */
int main(void) {
    enum { COUNT = 600 };
    static float input[COUNT], output[COUNT];
    OstrivaneStream *stream = ostrivane_stream_new(0);
    int k, differ = 0;
    for (k = 0; k < COUNT; ++k) input[k] = (float)sin(6.283185307179586 * k / 20.0);
    Ostrivane(input, 0, COUNT, output);
    if (stream == NULL) return 2;
    for (k = 0; k < COUNT; ++k) differ += ostrivane_stream_push(stream, input[k]) != output[k];
    if (ostrivane_stream_count(stream) != COUNT || differ != 0 || output[COUNT - 1] < 18.0f ||
        output[COUNT - 1] > 22.0f) {
        fprintf(stderr, "wrong results: last %g, %d differ\n", (double)output[COUNT - 1], differ);
        return 1;
    }
    ostrivane_stream_free(stream);
    printf("unversioned program: period %.2f\n", (double)output[COUNT - 1]);
    return 0;
}
C
# shellcheck disable=SC2086  # $includes is a list of options
"$cc" $includes -o "$work/program" "$work/program.c" -L"$work/old" -lostrivane -lostrivane_stream -lm
if "${READELF:-readelf}" -W --dyn-syms "$work/program" | grep -E ' UND (Ostrivane|ostrivane_stream_[a-z_]+)@' >&2; then
    echo "the program above was meant to ask for no version" >&2
    exit 1
fi
cp "$library" "$work/new/libostrivane.so.1"
cp "$stream_library" "$work/new/libostrivane_stream.so.1"
LD_LIBRARY_PATH=$work/new LD_BIND_NOW=1 "$work/program"
