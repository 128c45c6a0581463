// An independent model of the plug-in's arithmetic in arbitrary precision.
//
// Every operation is done by MPFR at the x87 precision control's number of
// significand bits (53 by default, as under a Windows thread's defaults; 24
// or 64 as a host may set it) with MPFR's own exponent range (far wider than
// the x87's), rounded in the given mode; the result is then rounded once
// more into double, subnormals and overflow included, in the same mode. The
// arguments enter exact, as an x87 load takes a double. The angle is MPFR's
// atan2, correctly rounded to that precision.
#pragma once

#include <cfenv>

#include "../support/functions.hpp"

namespace tamberlo::test {

// f(x, y) as the x87 computes it at `precisionBits` (24, 53 or 64; any value
// from 2 to 64 works) in rounding mode `mode`, one of FE_TONEAREST,
// FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, and stored into double:
//   model(Fn::Cel2Far, 37, 0, FE_TONEAREST)       the host's default, 53 bits
//   model(Fn::Cel2Far, 37, 0, FE_TONEAREST, 64)   under a 64-bit control word
double model(Fn f, double x, double y, int mode, int precisionBits = 53);

}  // namespace tamberlo::test
