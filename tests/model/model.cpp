#include "model.hpp"

#include <mpfr.h>

#include <cfloat>

namespace tamberlo::test {
namespace {

mpfr_rnd_t mpfrMode(int mode) {
    switch (mode) {
    case FE_UPWARD: return MPFR_RNDU;
    case FE_DOWNWARD: return MPFR_RNDD;
    case FE_TOWARDZERO: return MPFR_RNDZ;
    default: return MPFR_RNDN;
    }
}

// An MPFR number that lives as long as the thread; its precision is set
// before each use.
struct Number {
    mpfr_t v;
    Number() { mpfr_init2(v, 64); }
    ~Number() { mpfr_clear(v); }
    operator mpfr_ptr() { return v; }
};

// The store: round the register's value to 53 bits and into double's range,
// with double's subnormals. The register's value is handed over as exact,
// so that this is a second rounding of it, not a single rounding of the
// exact result: that is what storing a register does. The value is first
// rounded to 53 bits at MPFR's wide exponent (exact from 53 bits or fewer),
// then the exponent range is narrowed to double's and the value checked
// against it and subnormalized, each step told the direction of the one
// before (its ternary), so that from 64 bits the whole store is one
// rounding, as the x87's is, and an overflow gives double's largest value
// or an infinity, never the largest value of a narrower precision.
double store(mpfr_ptr v, mpfr_rnd_t rnd) {
    thread_local Number d;
    mpfr_set_prec(d, 53);
    int ternary = mpfr_set(d, v, rnd);
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-1073);  // MPFR's exponent of 2^-1074 is -1073
    mpfr_set_emax(1024);
    ternary = mpfr_check_range(d, ternary, rnd);
    mpfr_subnormalize(d, ternary, rnd);
    double out = mpfr_get_d(d, rnd);  // exact now, or an infinity
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return out;
}

}  // namespace

double model(Fn f, double x, double y, int mode, int precisionBits) {
    // a and b hold the arguments exactly; c and t are the x87's registers.
    thread_local Number a, b, c, t;
    const mpfr_rnd_t rnd = mpfrMode(mode);
    mpfr_set_prec(a, 53);
    mpfr_set_prec(b, 53);
    mpfr_set_prec(c, precisionBits);
    mpfr_set_prec(t, precisionBits);
    mpfr_set_d(a, x, MPFR_RNDN);  // exact
    mpfr_set_d(b, y, MPFR_RNDN);
    switch (f) {
    case Fn::Abs:  // exact: the precision control rounds arithmetic, not a sign change
        mpfr_set_prec(c, 53);
        mpfr_abs(c, a, rnd);
        break;
    case Fn::Far2Cel:
        mpfr_sub_d(c, a, 32.0, rnd);
        mpfr_mul_d(c, c, 0.5555555555555556, rnd);
        break;
    case Fn::Cel2Far:
        mpfr_mul_d(c, a, 1.8, rnd);
        mpfr_add_d(c, c, 32.0, rnd);
        break;
    case Fn::Miles2Km:
        mpfr_mul_d(c, a, 1.609344, rnd);
        break;
    case Fn::Km2Miles:
        mpfr_mul_d(c, a, 0.621371192237334, rnd);
        break;
    case Fn::PolarR:
        mpfr_mul(c, b, b, rnd);
        mpfr_mul(t, a, a, rnd);
        mpfr_add(c, c, t, rnd);
        mpfr_sqrt(c, c, rnd);
        break;
    case Fn::PolarTheta:
        mpfr_atan2(c, b, a, rnd);
        break;
    }
    return store(c, rnd);
}

}  // namespace tamberlo::test
