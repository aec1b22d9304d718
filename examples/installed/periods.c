/* The dominant period at every sample of a sawtooth that repeats every 20
   samples, then every 32: one call for the whole series. */
#include <stdio.h>
#include <ostrivane.h>

int main(void) {
    float prices[200], periods[200];
    int i;
    for (i = 0; i < 200; ++i) prices[i] = 100.0f + (float)(i < 100 ? i % 20 : i % 32);
    Ostrivane(prices, 0, 200, periods);
    for (i = 0; i < 200; ++i) printf("%.9g\n", periods[i]);
    return 0;
}
