// The error of a second-stage approximation against MPFR, shared by the
// bound tests of the stage-2 levels, the 128-bit and the 192-bit level.
#pragma once

#include <mpfr.h>

#include <cmath>
#include <cstdint>

#include "functions/angle.hpp"

namespace tamberlo::test {

// |a - angle 2^fractionBits|, where a is the fixed-point number of the
// `count` 32-bit `limbs` (most significant first), the angle that of the octant `o`: atan(z)
// for z = n / d 2^delta, and with `relative` in units of 2^delta (a small
// angle in its own frame), else turned by quarterTurns pi/2. n and d enter
// exactly whatever their width; `precision` bits hold every step.
inline double fixedPointError(const angle::Octant &o, const uint32_t *limbs, int count, bool relative,
                              int fractionBits, mpfr_prec_t precision) {
    mpfr_t a, z, exact, t;
    mpfr_inits2(precision, a, z, exact, t, (mpfr_ptr) nullptr);
    mpfr_set_ui(a, 0, MPFR_RNDN);
    for (int k = 0; k < count; ++k) {
        mpfr_mul_2ui(a, a, 32, MPFR_RNDN);
        mpfr_add_ui(a, a, limbs[k], MPFR_RNDN);
    }
    // n and d from their halves: exact for any 64-bit value.
    auto exactly = [](mpfr_t out, uint64_t v) {
        mpfr_set_ui(out, uint32_t(v >> 32), MPFR_RNDN);
        mpfr_mul_2ui(out, out, 32, MPFR_RNDN);
        mpfr_add_ui(out, out, uint32_t(v), MPFR_RNDN);
    };
    exactly(z, o.n);
    exactly(t, o.d);
    mpfr_div(z, z, t, MPFR_RNDN);
    mpfr_mul_2si(z, z, o.delta, MPFR_RNDN);
    mpfr_atan(exact, z, MPFR_RNDN);
    if (relative) {
        mpfr_mul_2si(exact, exact, -o.delta, MPFR_RNDN);
    } else if (o.quarterTurns != 0) {
        mpfr_const_pi(t, MPFR_RNDN);
        mpfr_mul_ui(t, t, unsigned(o.quarterTurns), MPFR_RNDN);
        mpfr_div_2ui(t, t, 1, MPFR_RNDN);
        if (o.subtract)
            mpfr_sub(exact, t, exact, MPFR_RNDN);
        else
            mpfr_add(exact, t, exact, MPFR_RNDN);
    }
    mpfr_mul_2si(exact, exact, fractionBits, MPFR_RNDN);
    mpfr_sub(t, a, exact, MPFR_RNDN);
    const double e = std::fabs(mpfr_get_d(t, MPFR_RNDN));
    mpfr_clears(a, z, exact, t, (mpfr_ptr) nullptr);
    return e;
}

}  // namespace tamberlo::test
