/*
 * A minimal host: loads the library by file name at run time, resolves
 * Ostrivane by name, and prints the dominant period of a built-in series
 * (a 20-sample cycle that lengthens to 36 samples halfway, on a drifting
 * level). Usage: example_host [LIBRARY]
 */
#include <math.h>
#include <stdio.h>

#include "ostrivane.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

typedef void(OSTRIVANE_CALL *OstrivaneFunction)(const float *, int, int, float *);

enum { SampleCount = 240 };

static OstrivaneFunction LoadOstrivane(const char *path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (!module) return NULL;
    return (OstrivaneFunction)(void (*)(void))GetProcAddress(module, "Ostrivane");
#else
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "example_host: %s\n", dlerror());
        return NULL;
    }
    return (OstrivaneFunction)dlsym(module, "Ostrivane");
#endif
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : OSTRIVANE_DEFAULT_LIBRARY;
    OstrivaneFunction estimate = LoadOstrivane(path);
    float series[SampleCount], plain[SampleCount], sharpened[SampleCount];
    double phase = 0.0;
    int i;

    if (!estimate) {
        fprintf(stderr, "example_host: cannot load Ostrivane from %s\n", path);
        return 1;
    }
    for (i = 0; i < SampleCount; ++i) {
        phase += 2.0 * 3.14159265358979 / (i < SampleCount / 2 ? 20.0 : 36.0);
        series[i] = (float)(100.0 + 0.05 * i + 5.0 * sin(phase));
    }
    estimate(series, 0, SampleCount, plain);
    estimate(series, 1, SampleCount, sharpened);

    printf("# built-in series: a 20-sample cycle, 36 samples from sample %d on\n",
           SampleCount / 2);
    printf("sample,value,dominant_period,dominant_period_sharpened\n");
    for (i = 0; i < SampleCount; i += 10) {
        printf("%d,%.3f,%.3f,%.3f\n", i, series[i], plain[i], sharpened[i]);
    }
    return 0;
}
