// Inputs for the differential tests, drawn where faults hide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "../support/functions.hpp"

namespace tamberlo::test {

// SplitMix64: small, fast and the same sequence on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return next() % n; }
    bool coin() { return next() & 1; }

private:
    uint64_t state_;
};

// Calls `use(x, y)` `count` times with inputs for `f` (y is 0 for the
// one-argument functions). The mix, per function:
//  - every bit pattern, NaNs, infinities and subnormals included;
//  - special values and their neighbours;
//  - everyday decimals, as a user types them;
//  - results near and in the subnormal range, and near overflow;
//  - for the radius: coordinates of independent magnitudes and of close
//    magnitudes at every scale, and the band edges of the sum of squares.
void generateInputs(Fn f, uint64_t seed, std::size_t count,
                    const std::function<void(double, double)> &use);

}  // namespace tamberlo::test
