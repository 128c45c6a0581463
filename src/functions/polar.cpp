// The polar coordinate functions: distance from the origin and angle of the
// point (x, y).
#include <cmath>

#include "nan.hpp"
#include "routines.hpp"
#include "wide.hpp"

namespace tamberlo {
namespace {

// √(y·y + x·x) in double, for a pair outside the band the fast path covers:
// the larger coordinate above 2^511 or below 2^-481, or a zero, infinity or
// NaN. Both coordinates are scaled by 2^-600 or 2^600, which puts the larger
// into [2^-89, 2^424] or [2^-474, 2^119]: its square is normal and exact
// to 53 bits, as is the smaller one's unless that is far below the larger's
// last place, where only whether it is zero matters. The absolute values come
// first, so that under round-upward a tiny negative coordinate scaled down
// cannot become -0 and lose that. The last multiply undoes the scale and is
// the one rounding into double.
//
// The compiler would fold the absolute values into the squares, as it may
// under round-to-nearest; magnitude() hands them over through memory so they
// stay.
double magnitude(double v) {
    v = std::fabs(v);
    __asm__("" : "+m"(v));
    return v;
}

double radiusRescaled(double x, double y) {
    // A NaN: the x87's, which the squares would have quieted and the sum
    // chosen (nan.hpp); plain double would clear its sign on the way here
    // and pick the first.
    if (x != x || y != y) [[unlikely]]
        return x87NaN(y, x);
    x = magnitude(x);
    y = magnitude(y);
    const double scale = (x > 1 || y > 1) ? 0x1p-600 : 0x1p600;
    x *= scale;
    y *= scale;
    return std::sqrt(y * y + x * x) * (1 / scale);
}

}  // namespace

// KEX_PolarR: square y, square x, add, take the square root: four roundings
// to 53 bits at the wide exponent, then the store. Not a correctly rounded
// hypotenuse, and unlike hypot a NaN wins over an infinity; of two NaNs the
// x87's choice (nan.hpp).
//
// Plain double gives the same bits while the sum of squares lies in
// [2^-962, DBL_MAX): the larger square L is then above 2^-963, normal and
// rounded as the x87 rounds it, with its last place at least 2^-1015, and a
// smaller square that underflowed (below 2^-1022, in double or in 53 bits)
// lies below 2^-7 of that place, where the sum's rounding depends only on
// whether it is zero, which underflow of a square keeps in every rounding
// mode. The argument holds for any threshold from 2^-967 up (L then above
// 2^-968, its last place at least 2^-1020), and fails below 2^-969: there
// L's last place is 2^-1022, and a square just below the midpoint 2^-1023
// rounds to it as a subnormal but not in 53 bits, which changes the sum
// under round-to-nearest. Anything else (one compare on the sum) goes to
// radiusRescaled. The result is never negative and never -0. The band's
// edges, and points below 2^-969 where plain double is wrong, are tested at
// every double within 2^20 ulps: proofs/bands.py.
TAMBERLO_ROUTINE(polarRadius) {
    const double x = *args[0];
    const double y = *args[1];
    const wide sum = wide(y) * y + wide(x) * x;
    if (nativeWide || (sum >= 0x1p-962 && sum < 0x1.fffffffffffffp1023)) [[likely]] {
        *result = store(wideSqrt(sum));
        return;
    }
    *result = radiusRescaled(x, y);
}

// KEX_PolarTheta is in angle.cpp, beside the arctangent it inlines.

}  // namespace tamberlo
