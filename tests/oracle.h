// A plain evaluation of the estimator, written straight from its formulas and
// sharing no code with the library: the reference the tests compare the
// library's bits against.
//
// Its sines, cosines and exponentials and its cubes come from MPFR, which
// rounds every result correctly by construction: they depend neither on this
// machine's libm nor on the library's table generator or its cube.
#ifndef OSTRIVANE_TESTS_ORACLE_H
#define OSTRIVANE_TESTS_ORACLE_H

#include <vector>

namespace oracle {

// x^3 rounded once to nearest.
double Cube(double x);

// `cube` replaces the exact cube only where the evaluation serves as a speed
// baseline (bench/), with the C library's pow as a plain program would call it.
std::vector<float> DominantPeriods(const std::vector<float> &input, int sharpen,
                                   double (*cube)(double) = Cube);

// The values the oracle computes with, for comparing the library's tables:
// cos and sin of DegreesToRadians * 360 * n / P for 8 <= P <= 48 and
// 3 <= n <= 48, and the filter coefficients.
double TransformCosine(int n, int period);
double TransformSine(int n, int period);
struct FilterCoefficients {
    double alpha, c1, c2, c3;
};
FilterCoefficients Coefficients();

}  // namespace oracle

#endif
