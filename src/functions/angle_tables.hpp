// The arctangent constants of KEX_PolarTheta, written by
// scripts/angle_tables.py in exact integer arithmetic.
#pragma once

#include <cstdint>

namespace tamberlo::angle {

// A number as the sum of two doubles.
struct DoubleDouble {
    double hi, lo;
};

inline constexpr int fastEntries = 128;     // atan(i/128), i = 0..128
inline constexpr int preciseEntries = 8;    // atan(i/8), i = 0..8
inline constexpr int preciseLimbs = 33;     // one integer limb, 32 fraction limbs
inline constexpr int deepEntries = 64;      // atan(i/64), i = 0..64
inline constexpr int deepLimbs = 6;         // 4 integer bits, 188 fraction bits
inline constexpr int halfPiEntry = 1;       // offsets past the arctangents of fastArctangent
inline constexpr int piEntry = 2;
inline constexpr int threeQuartersPiEntry = 3;

extern const DoubleDouble fastArctangent[fastEntries + 4];
extern const uint32_t preciseArctangent[preciseEntries + 1][preciseLimbs];
extern const uint32_t deepArctangent[deepEntries + 1][deepLimbs];

}  // namespace tamberlo::angle
