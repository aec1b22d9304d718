// The same series one sample at a time, as a live host gets it: each push
// returns the period the batch call gives for that sample.
#include <cstdio>
#include <ostrivane_stream.hpp>

int main() {
    ostrivane::Stream stream;
    for (int i = 0; i < 200; ++i) {
        float price = 100.0f + static_cast<float>(i < 100 ? i % 20 : i % 32);
        std::printf("%.9g\n", stream.push(price));
    }
}
