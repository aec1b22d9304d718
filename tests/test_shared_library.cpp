// The shared library as a host sees it: loaded by file name at run time, the
// export resolved by name and called through a plain function pointer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oracle.h"
#include "ostrivane.h"
#include "series.h"

namespace {

using OstrivaneFunction = void(OSTRIVANE_CALL *)(const float *, int, int, float *);

TEST(SharedLibrary, LoadsByFileNameAndMatchesThePlainEvaluation) {
    void *module = dlopen(OSTRIVANE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto estimate = reinterpret_cast<OstrivaneFunction>(dlsym(module, "Ostrivane"));
    ASSERT_NE(estimate, nullptr) << dlerror();
    // No other name of the library's code is reachable.
    EXPECT_EQ(dlsym(module, "_ZN9ostrivane13RunSampleLoopEPKfiiPf"), nullptr);

    const auto input = series::RandomWalk(77, 1000);
    for (int sharpen : {0, 1}) {
        std::vector<float> output(input.size());
        estimate(input.data(), sharpen, static_cast<int>(input.size()), output.data());
        const auto expected = oracle::DominantPeriods(input, sharpen);
        EXPECT_EQ(std::memcmp(output.data(), expected.data(), output.size() * sizeof(float)), 0);
    }
    estimate(nullptr, 0, 0, nullptr);
    EXPECT_EQ(dlclose(module), 0);
}

}  // namespace
