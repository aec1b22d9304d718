/* The sawtooth of examples/installed/periods.c fed one sample at a time to
   the resumable estimator: each push returns the batch call's period for
   that sample, so the output is examples/installed/expected.txt too. */
#include <stdio.h>
#include <ostrivane_stream.h>

int main(void) {
    OstrivaneStream *stream = ostrivane_stream_new(0);
    int i;
    if (stream == NULL) return 1;
    for (i = 0; i < 200; ++i)
        printf("%.9g\n", ostrivane_stream_push(stream, 100.0f + (float)(i < 100 ? i % 20 : i % 32)));
    ostrivane_stream_free(stream);
    return 0;
}
