// The second stage's first two levels: the angle in 128- and 192-bit fixed point.
#pragma once

#include "angle.hpp"

namespace tamberlo::angle {

// The angle of a point stage 1 left open (not an exact tiny angle), with
// 124 fraction bits and a proven error below 10 units of the last bit.
// Returns true, with the correctly rounded angle in `out`, when the interval
// decides; false sends the point on to the wider levels. angle_accurate.cpp.
bool accurateArctangent2(const Octant &o, double &out);

// The same with 188 fraction bits and a proven error below 8 units of the
// last bit, for the points the 128-bit level leaves open; false sends the
// point on to the 256-bit level. angle_deep.cpp.
bool deepArctangent2(const Octant &o, double &out);

}  // namespace tamberlo::angle
