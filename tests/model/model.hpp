// An independent model of the plug-in's arithmetic in arbitrary precision.
//
// Every operation is done by MPFR at a 53-bit significand with MPFR's own
// exponent range (far wider than the x87's), rounded in the given mode; the
// result is then rounded once more into double, subnormals and overflow
// included, in the same mode. The angle is MPFR's atan2, correctly rounded.
#pragma once

#include <cfenv>

#include "../support/functions.hpp"

namespace tamberlo::test {

// `mode` is one of FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO.
double model(Fn f, double x, double y, int mode);

}  // namespace tamberlo::test
