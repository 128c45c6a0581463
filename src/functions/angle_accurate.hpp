// The second stage's first two levels: the angle in 128- and 192-bit fixed point.
#pragma once

#include "angle.hpp"

namespace tamberlo::angle {

// The 128-bit level's quotient y 2^124 / x (v = n/d for a small angle, |T|
// for a turned point), for the 192-bit level to go on from: its digits q,
// within one unit, and the exact remainder r = y 2^124 - q x in [-x, x)
// (two's complement in two words). `valid` is false when the level gave up
// before its quotient held.
struct Quotient124 {
    uint64_t y = 0, x = 0, hi = 0, lo = 0, remainderHi = 0, remainderLo = 0;
    bool valid = false;
};

// The angle of a point stage 1 left open (not an exact tiny angle), with
// 124 fraction bits and a proven error below 10 units of the last bit.
// Returns true, with the correctly rounded angle in `out`, when the interval
// decides; false sends the point on to the wider levels. angle_accurate.cpp.
// With `carry`, its quotient is also left there.
bool accurateArctangent2(const Octant &o, double &out, Quotient124 *carry = nullptr);

// The same with 188 fraction bits and a proven error below 8 units of the
// last bit, for the points the 128-bit level leaves open; false sends the
// point on to the 256-bit level. angle_deep.cpp.
// With `carry` (the 128-bit level's on the same point), its quotient goes
// on from the 128-bit one's 124 bits instead of starting afresh.
bool deepArctangent2(const Octant &o, double &out, const Quotient124 *carry = nullptr);

}  // namespace tamberlo::angle
