// Writes the angle's vectors at the three x87 precisions for the replay test
// of the 32-bit DLL (angle_precision_test.cpp):
//   make_angle_precision_vectors OUTPUT
// For each precision p of 24, 53 and 64 bits and each rounding mode: 15 000
// inputs of every kind the differential test draws and 2 500 hard angles
// (half aimed at the grid of doubles and midpoints, half at that of p bits),
// with the x87's answer: the exact atan2(y, x) rounded to p bits at an
// unbounded exponent, then stored into double (rounded again, into double's
// range and subnormals). The vectors' format is vectors.hpp's, the precision
// in `reserved16`.
#include <mpfr.h>

#include <cstdio>
#include <vector>

#include "hard_angles.hpp"
#include "inputs.hpp"
#include "../support/fpenv.hpp"
#include "../support/vectors.hpp"

using namespace tamberlo::test;

namespace {

mpfr_rnd_t mpfrMode(int fe) {
    switch (fe) {
    case FE_UPWARD: return MPFR_RNDU;
    case FE_DOWNWARD: return MPFR_RNDD;
    case FE_TOWARDZERO: return MPFR_RNDZ;
    default: return MPFR_RNDN;
    }
}

// The one rounding to `precision` bits (MPFR's exponent range is far wider
// than the x87's and reaches no angle's limit), then the store as a second
// rounding of that value into double's range.
double x87Angle(double x, double y, int precision, int fe) {
    const mpfr_rnd_t rnd = mpfrMode(fe);
    mpfr_t a, b, c;
    mpfr_inits2(53, a, b, static_cast<mpfr_ptr>(nullptr));
    mpfr_init2(c, precision);
    mpfr_set_d(a, x, MPFR_RNDN);  // exact
    mpfr_set_d(b, y, MPFR_RNDN);
    mpfr_atan2(c, b, a, rnd);
    // The store, as model.cpp's: the p-bit value, handed over as exact,
    // checked against double's range and subnormalized, one rounding of it.
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-1073);  // MPFR's exponent of 2^-1074 is -1073
    mpfr_set_emax(1024);
    mpfr_subnormalize(c, mpfr_check_range(c, 0, rnd), rnd);
    const double out = mpfr_get_d(c, rnd);  // exact now, or an infinity
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    mpfr_clears(a, b, c, static_cast<mpfr_ptr>(nullptr));
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_angle_precision_vectors OUTPUT\n");
        return 2;
    }
    std::vector<Vector> out;
    for (const int precision : {24, 53, 64})
        for (int m = 0; m < int(std::size(roundingModes)); ++m) {
            auto add = [&](double x, double y) {
                Vector v{};
                v.fn = uint8_t(Fn::PolarTheta);
                v.mode = uint8_t(m);
                v.reserved16 = uint16_t(precision);
                v.x = x;
                v.y = y;
                v.expected = x87Angle(x, y, precision, roundingModes[m].fe);
                out.push_back(v);
            };
            generateInputs(Fn::PolarTheta, 3000 + 10 * precision + m, 15000, add);
            hardAngleInputs(3500 + 10 * precision + m, 1250, m == 0, add);
            hardAngleInputsAt(3700 + 10 * precision + m, 1250, precision, add);
        }
    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(vectorMagic, 1, 8, file) != 8 ||
        std::fwrite(out.data(), sizeof(Vector), out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
