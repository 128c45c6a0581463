// The arctangent constants of KEX_PolarTheta, written by
// scripts/angle_tables.py in exact integer arithmetic.
#pragma once

#include <cstdint>

namespace tamberlo::angle {

// A number as the sum of two doubles.
struct DoubleDouble {
    double hi, lo;
};

inline constexpr int fastEntries = 256;     // atan(i/256), i = 0..256
inline constexpr int preciseEntries = 8;    // atan(i/8), i = 0..8
inline constexpr int preciseLimbs = 34;     // one integer limb, 33 fraction limbs
inline constexpr int halfPiEntry = 1;       // offsets past the arctangents
inline constexpr int piEntry = 2;
inline constexpr int threeQuartersPiEntry = 3;  // fastArctangent only

extern const DoubleDouble fastArctangent[fastEntries + 4];
extern const uint32_t preciseArctangent[preciseEntries + 3][preciseLimbs];

}  // namespace tamberlo::angle
