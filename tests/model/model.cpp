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

// A 53-bit MPFR number that lives as long as the thread.
struct Wide {
    mpfr_t v;
    Wide() { mpfr_init2(v, 53); }
    ~Wide() { mpfr_clear(v); }
    operator mpfr_ptr() { return v; }
};

// The store: round the 53-bit value into double's range, with double's
// subnormals, by narrowing the exponent range to double's, checking the value
// against it and subnormalizing. The 53-bit value is handed over as exact
// (ternary 0), so that this is a second rounding of it, not a single
// rounding of the exact result: that is what storing a register does.
double store(mpfr_ptr v, mpfr_rnd_t rnd) {
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-1073);  // MPFR's exponent of 2^-1074 is -1073
    mpfr_set_emax(1024);
    int ternary = mpfr_check_range(v, 0, rnd);
    mpfr_subnormalize(v, ternary, rnd);
    double d = mpfr_get_d(v, rnd);  // exact now, or an infinity
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return d;
}

}  // namespace

double model(Fn f, double x, double y, int mode) {
    thread_local Wide a, b, c;
    const mpfr_rnd_t rnd = mpfrMode(mode);
    mpfr_set_d(a, x, MPFR_RNDN);  // exact
    mpfr_set_d(b, y, MPFR_RNDN);
    switch (f) {
    case Fn::Abs:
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
        mpfr_mul(b, b, b, rnd);
        mpfr_mul(a, a, a, rnd);
        mpfr_add(c, b, a, rnd);
        mpfr_sqrt(c, c, rnd);
        break;
    case Fn::PolarTheta:
        mpfr_atan2(c, b, a, rnd);
        break;
    }
    return store(c, rnd);
}

}  // namespace tamberlo::test
