/* The library's own call on the samples the R benchmark wrote (float32,
   little-endian), timed the same way: best of `runs`. The figure the R
   package is compared with. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <ostrivane.h>
#include <ostrivane_stream.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: c_baseline FILE RUNS THREADS\n");
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    if (!file) return 1;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    rewind(file);
    int count = (int)(size / 4);
    float *input = malloc((size_t)size), *output = malloc((size_t)size);
    if (!input || !output || fread(input, 4, (size_t)count, file) != (size_t)count) return 1;
    int runs = atoi(argv[2]), threads = atoi(argv[3]);
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        double start = now();
        if (threads == 1) Ostrivane(input, 0, count, output);
        else ostrivane_stream_estimate_parallel(input, 0, count, output, threads);
        double took = now() - start;
        if (took < best) best = took;
    }
    printf("%.6f\n", best);
    return 0;
}
