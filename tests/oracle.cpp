/*
 * Turns a series of samples into one dominant period per sample. Each sample is filtered into a
 * history, the newest three filtered values are correlated with older ones, and the correlations
 * go through a cosine and sine transform into smoothed powers for periods 8 to 48. The result is
 * the power-weighted mean of the strong periods. State carries over from sample to sample, so
 * samples must be processed in order, and the order of arithmetic matters because tests compare
 * result bits.
 */
#include "oracle.h"

#include <mpfr.h>

#include <cmath>

namespace oracle {
namespace {

// The short value of pi is part of the results: a more precise one would change the tables and
// coefficients.
constexpr double DegreesToRadians = 3.1415926535 / 180.0;

// f(x) for a double x, correctly rounded to double: MPFR rounds its result at
// the 53 bits of the target once, and every value here is a normal double,
// so reading it back is exact.
double CorrectlyRounded(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
    mpfr_t value;
    mpfr_init2(value, 53);
    mpfr_set_d(value, x, MPFR_RNDN);
    f(value, value, MPFR_RNDN);
    const double result = mpfr_get_d(value, MPFR_RNDN);
    mpfr_clear(value);
    return result;
}

double Sin(double x) { return CorrectlyRounded(mpfr_sin, x); }
double Cos(double x) { return CorrectlyRounded(mpfr_cos, x); }
double Exp(double x) { return CorrectlyRounded(mpfr_exp, x); }

struct Tables {
    double cosine[49][49], sine[49][49];  // [P][n]
};

// Built once, on first use, and shared from then on. Entries outside periods 8 to 48 and n from 3
// to 48 stay zero.
const Tables &TransformTables() {
    static const Tables tables = [] {
        Tables t{};
        for (int p = 8; p <= 48; ++p)
            for (int n = 3; n <= 48; ++n) {
                const double theta = DegreesToRadians * 360 * n / p;
                t.cosine[p][n] = Cos(theta);
                t.sine[p][n] = Sin(theta);
            }
        return t;
    }();
    return tables;
}

struct State {
    double currentInput = 0, previousInput = 0, highPass = 0, previousHighPass = 0;
    double history[400] = {};
    double correlation[49] = {};
    double cosineSum[49] = {}, sineSum[49] = {}, squaredMagnitude[49] = {};
    double smoothedPower[49] = {}, previousSmoothedPower[49] = {}, normalisedPower[49] = {};
    double dominantPeriod = 0, previousDominantPeriod = 0;
};

}  // namespace

double TransformCosine(int n, int period) { return TransformTables().cosine[period][n]; }
double TransformSine(int n, int period) { return TransformTables().sine[period][n]; }

FilterCoefficients Coefficients() {
    const double alpha = (1 - Sin(DegreesToRadians * 360 / 48)) / Cos(DegreesToRadians * 360 / 48);
    const double a = Exp(-1.414 * 3.14159 / 8);
    const double b = 2 * a * Cos(DegreesToRadians * 1.414 * 180 / 8);
    const double c2 = b;
    const double c3 = -a * a;
    // Makes the gain for a constant input one: a steady y satisfies y = c1 * x + c2 * y + c3 * y.
    const double c1 = 1 - c2 - c3;
    return {alpha, c1, c2, c3};
}

// The exact cube of a 53-bit x has at most 159 bits, so at 159 bits of
// precision both products are exact; the one rounding is to double at the
// end. NaN, zeros and infinities come through as themselves.
double Cube(double x) {
    mpfr_t value;
    mpfr_init2(value, 159);
    mpfr_set_d(value, x, MPFR_RNDN);
    mpfr_pow_ui(value, value, 3, MPFR_RNDN);
    const double result = mpfr_get_d(value, MPFR_RNDN);
    mpfr_clear(value);
    return result;
}

std::vector<float> DominantPeriods(const std::vector<float> &input, int sharpen,
                                   double (*cube)(double)) {
    const FilterCoefficients coefficients = Coefficients();
    const double alpha = coefficients.alpha;
    const double c1 = coefficients.c1, c2 = coefficients.c2, c3 = coefficients.c3;
    const double(&cosine)[49][49] = TransformTables().cosine;
    const double(&sine)[49][49] = TransformTables().sine;

    State s;
    std::vector<float> output(input.size());
    for (std::size_t k = 1; k <= input.size(); ++k) {
        s.currentInput = static_cast<double>(input[k - 1]);

        s.highPass = (1 + alpha) * 0.5 * (s.currentInput - s.previousInput) +
                     alpha * s.previousHighPass;
        // history[1] and history[2] hold the previous two outputs, thanks to the shift that ends
        // each pass.
        s.history[0] = (s.highPass + s.previousHighPass) * c1 / 2 + c2 * s.history[1] +
                       c3 * s.history[2];

        // The highest index read is 48 + 2 = 50, well inside the history.
        for (int L = 0; L <= 48; ++L) {
            const double M = 3.0;
            double Sx = 0, Sy = 0, Sxx = 0, Sxy = 0, Syy = 0;
            for (int c = 0; c <= M - 1; ++c) {
                const double X = s.history[c], Y = s.history[L + c];
                Sx = Sx + X;
                Sy = Sy + Y;
                Sxx = Sxx + X * X;
                Sxy = Sxy + X * Y;
                Syy = Syy + Y * Y;
            }
            const double d = (M * Sxx - Sx * Sx) * (M * Syy - Sy * Sy);
            // A flat window gives d = 0 and a NaN fails the test too; either way the lag keeps its
            // correlation from the previous sample.
            if (d > 0) s.correlation[L] = (M * Sxy - Sx * Sy) / std::sqrt(d);
        }

        for (int P = 8; P <= 48; ++P) {
            s.cosineSum[P] = 0;
            s.sineSum[P] = 0;
            for (int n = 3; n <= 48; ++n) {
                // Terms are added in rising n; another order could round differently.
                s.cosineSum[P] = cosine[P][n] * s.correlation[n] + s.cosineSum[P];
                s.sineSum[P] = sine[P][n] * s.correlation[n] + s.sineSum[P];
            }
            s.squaredMagnitude[P] = s.cosineSum[P] * s.cosineSum[P] + s.sineSum[P] * s.sineSum[P];
        }
        for (int P = 8; P <= 48; ++P) {
            s.previousSmoothedPower[P] = s.smoothedPower[P];
            // The squared magnitude is squared again, so power grows with the fourth power of the
            // magnitude.
            s.smoothedPower[P] = 0.2 * s.squaredMagnitude[P] * s.squaredMagnitude[P] +
                                 0.8 * s.previousSmoothedPower[P];
        }
        double peakPower = 0;
        for (int P = 8; P <= 48; ++P)
            if (s.smoothedPower[P] > peakPower) peakPower = s.smoothedPower[P];
        for (int P = 8; P <= 48; ++P)
            s.normalisedPower[P] = peakPower > 0 ? s.smoothedPower[P] / peakPower : 0;
        // Cubing leaves the peak at 1 and pushes weaker periods under the threshold below: 0.6
        // becomes 0.216 and drops out, 0.7 becomes 0.343 and stays.
        if (sharpen == 1)
            for (int P = 8; P <= 48; ++P) s.normalisedPower[P] = cube(s.normalisedPower[P]);
        s.dominantPeriod = 0;
        double SP = 0, S = 0;
        for (int P = 8; P <= 48; ++P) {
            // Powers of 1 at period 20 and 0.5 at 21 give 30.5 / 1.5, about 20.33. NaN fails the
            // comparison and is left out.
            if (s.normalisedPower[P] >= 0.25) {
                SP = SP + P * s.normalisedPower[P];
                S = S + s.normalisedPower[P];
            }
        }
        if (S != 0) s.dominantPeriod = SP / S;
        // S is either 0 or at least 0.25, so this catches the case where no period qualified and
        // repeats the last result, which starts at 0.
        if (S < 0.25) s.dominantPeriod = s.previousDominantPeriod;

        output[k - 1] = static_cast<float>(s.dominantPeriod);
        s.previousInput = s.currentInput;
        s.previousHighPass = s.highPass;
        // Runs from the old end down so that each value is copied before it is overwritten.
        for (int i = 399; i >= 1; --i) s.history[i] = s.history[i - 1];
        s.previousDominantPeriod = s.dominantPeriod;
    }
    return output;
}

}  // namespace oracle
