// A plain evaluation of the estimator, written straight from its formulas and
// sharing no code with the library: the reference the tests compare the
// library's bits against.
#ifndef OSTRIVANE_TESTS_ORACLE_H
#define OSTRIVANE_TESTS_ORACLE_H

#include <vector>

namespace oracle {

std::vector<float> DominantPeriods(const std::vector<float> &input, int sharpen);

}  // namespace oracle

#endif
