// The stage-2 levels at their decision boundaries, and past them: points
// whose coordinates have an exact small quotient, y/x = D (exactQuotientAngles,
// hard_angles.hpp). Their angle atan(D) = D (1 - eps), eps just below D^2/3,
// lies a known distance below the grid point D at any depth, from about
// 2^-108 of the octant's frame (the 128-bit level's boundary) to 2^-216
// (past the 192-bit level's), where no search could reach.
//
// Each level is entered directly, through its entry only (accurateArctangent2,
// deepArctangent2, preciseArctangent2 from a later step), with the octant of
// octantOf, in all four rounding modes, and held against MPFR (the model's
// correctly rounded atan2) and against the distance of the angle from the
// nearest point of the 65-bit grid, measured by MPFR in the level's units.
// Through the plug-in such points go to the levels only for delta > -60
// (about 2^-120 at most); smaller quotients are decided exactly before any
// level (preciseArctangent2's long division), which the replayed vectors
// cover. The levels' arithmetic bounds no delta (their shifts of u = z^2 and
// of a small angle beside pi/2 or pi go to zero past the word), so they are
// entered here down to delta = -109, in a small angle's own frame and beside
// pi/2 and pi.
//
// Per level, with its allowance A (the decision's margin, in units of
// 2^-F of the frame) and its proved error bound E (from the levels' own
// comments, checked by their bound tests):
//  - when it decides, the answer is the correctly rounded angle;
//  - it decides every point farther than A + E from the grid, so every one
//    past 2A = 32 units (its stated reach);
//  - it declines every point closer than A - E, which its interval cannot
//    separate from the grid point;
// and preciseArctangent2 from the 192-bit level on decides every point the
// 192-bit level declines, correctly.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "functions/angle.hpp"
#include "functions/angle_accurate.hpp"
#include "hard_angles.hpp"
#include "model.hpp"
#include "../support/fpenv.hpp"

namespace tamberlo::test {
namespace {

// The distance of the angle of (x, y) from the nearest point of the 65-bit
// grid (64-bit numbers and their midpoints) in units of 2^-F: of the
// frame 2^delta for a small angle (quarterTurns 0, delta <= -5), else
// absolute.
double gridDistance(const angle::Octant &o, double x, double y, int fractionBits) {
    mpfr_t a, t, w;
    mpfr_inits2(1400, a, t, w, (mpfr_ptr) nullptr);
    mpfr_set_d(a, y, MPFR_RNDN);
    mpfr_set_d(t, x, MPFR_RNDN);
    mpfr_atan2(a, a, t, MPFR_RNDN);
    mpfr_abs(a, a, MPFR_RNDN);
    // A cell of the binade [2^(e-1), 2^e) is 2^(e-1-64) wide.
    const long e = mpfr_get_exp(a);
    mpfr_div_2si(t, a, e - 65, MPFR_RNDN);
    mpfr_frac(t, t, MPFR_RNDN);  // the angle's place within its cell, in [0, 1)
    mpfr_ui_sub(w, 1, t, MPFR_RNDN);
    if (mpfr_cmp(w, t) < 0) mpfr_set(t, w, MPFR_RNDN);
    const bool ownFrame = o.quarterTurns == 0 && o.delta <= -5;
    mpfr_mul_2si(t, t, e - 65 + fractionBits - (ownFrame ? o.delta : 0), MPFR_RNDN);
    const double d = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clears(a, t, w, (mpfr_ptr) nullptr);
    return d;
}

struct Level {
    const char *name;
    bool (*decide)(const angle::Octant &, double &);
    int fractionBits;
    double allowance, errorBound;  // units of 2^-fractionBits
    // Whether the level's quotient takes an exact n/d: an exact quotient
    // whose last guessed digit is one low (most of them in the directed
    // modes, some in round-to-nearest) ends at remainder X, and both levels
    // step that digit once before their check of the remainder in [-X, X).
    // A level without that step would hand such points on however far from
    // the grid; where this is false they are counted and shown instead of
    // failing the test, and must still come out right through
    // preciseArctangent2.
    bool takesExactQuotients;
};
// The 128-bit level: below 9.9 units in a small angle's own frame (the
// bound its comment proves); the 192-bit level: below 8.
const Level levels[] = {
    {"128-bit", [](const angle::Octant &o, double &out) { return angle::accurateArctangent2(o, out); }, 124, 16, 9.9,
     true},
    {"192-bit", [](const angle::Octant &o, double &out) { return angle::deepArctangent2(o, out); }, 188, 16, 8, true}};

struct Point {
    double x, y;
    angle::Octant o;
    double expected[4];  // per rounding mode
    double closeness;    // -log2(D^2/3) in a small angle's own frame, else 0
};

// Bands of closeness, in bits of the octant's frame; a point of each kind
// (own frame, either sign, a power of two every 1/8 bit; beside pi/2 or pi)
// every 1/32 bit or so.
std::vector<Point> points() {
    std::vector<Point> out;
    auto put = [&](double x, double y) {
        const double d = std::fabs(x) < std::fabs(y) ? x / y : y / x;  // exact
        Point p{x, y, angle::octantOf(y, x), {}, 0};
        if (p.o.quarterTurns == 0) p.closeness = -std::log2(d * d / 3);
        for (int m = 0; m < 4; ++m) p.expected[m] = model(Fn::PolarTheta, x, y, roundingModes[m].fe);
        out.push_back(p);
    };
    uint64_t seed = 9600;
    for (int bits = 108; bits < 216; ++bits) {
        exactQuotientAngles(seed++, 24, bits, bits + 1, 0, false, put);
        if (bits % 2 == 0) exactQuotientAngles(seed++, 8, bits, bits + 2, 1, false, put);  // powers of two
        exactQuotientAngles(seed++, 4, bits, bits + 1, 0, true, put);
    }
    return out;
}

TEST(QuotientLevels, EachLevelDecidesPastItsReachAndDeclinesWithinItsAllowance) {
    const std::vector<Point> all = points();
    struct Tally {
        int decided = 0, declined = 0, wrong = 0, mustDecide = 0, mustDecline = 0, between = 0;
        int missed = 0, overreached = 0;
        double nearestDecided = 1e300, deepestDecided = 0, shallowestDeclined = 1e300;
    };
    std::printf("%8s %6s %7s %8s %8s %8s %7s %7s %7s %6s %12s %18s\n", "level", "mode", "points", "decided",
                "declined", "past 2A", "missed", "< A-E", "between", "wrong", "nearest dec.",
                "decided to/declined from");
    std::size_t closeDeclined = 0, closeWrong = 0, deepestOwn = 0;
    double deepest = 0;
    for (const Point &p : all) {
        deepest = std::max(deepest, p.closeness);
        deepestOwn += p.closeness > 0;
    }
    for (const Level &level : levels) {
        for (int m = 0; m < 4; ++m) {
            Tally t;
            for (const Point &p : all) {
                const double distance = gridDistance(p.o, p.x, p.y, level.fractionBits);
                std::fesetround(roundingModes[m].fe);
                double out = 0;
                const bool decides = level.decide(p.o, out);
                // The whole stage on every point, and from the 192-bit level
                // on where that level declines.
                double precise = 0;
                const bool first = &level == &levels[0], checkPrecise = first || !decides;
                if (checkPrecise) precise = angle::preciseArctangent2(p.o, first ? 0 : 1);
                std::fesetround(FE_TONEAREST);
                if (decides) {
                    ++t.decided;
                    t.nearestDecided = std::min(t.nearestDecided, distance);
                    t.deepestDecided = std::max(t.deepestDecided, p.closeness);
                    if (std::bit_cast<uint64_t>(out) != std::bit_cast<uint64_t>(p.expected[m]) && ++t.wrong <= 5)
                        ADD_FAILURE() << level.name << " level, " << roundingModes[m].name << ": (" << std::hexfloat
                                      << p.x << ", " << p.y << ") gave " << out << ", correctly rounded "
                                      << p.expected[m] << std::defaultfloat;
                } else {
                    ++t.declined;
                    if (p.closeness > 0) t.shallowestDeclined = std::min(t.shallowestDeclined, p.closeness);
                }
                if (checkPrecise) {
                    closeDeclined += !first;
                    if (std::bit_cast<uint64_t>(precise) != std::bit_cast<uint64_t>(p.expected[m]) &&
                        ++closeWrong <= 5)
                        ADD_FAILURE() << "preciseArctangent2 from step " << (first ? 0 : 1) << ", " << roundingModes[m].name
                                      << ": (" << std::hexfloat << p.x << ", " << p.y << ") gave " << precise
                                      << ", correctly rounded " << p.expected[m] << std::defaultfloat;
                }
                if (distance > 2 * level.allowance) {
                    ++t.mustDecide;
                    if (!decides && ++t.missed <= 5 && level.takesExactQuotients)
                        ADD_FAILURE() << level.name << " level, " << roundingModes[m].name << ": declined ("
                                      << std::hexfloat << p.x << ", " << p.y << std::defaultfloat << "), "
                                      << distance << " units from the grid";
                } else if (distance < level.allowance - level.errorBound) {
                    ++t.mustDecline;
                    if (decides && ++t.overreached <= 5)
                        ADD_FAILURE() << level.name << " level, " << roundingModes[m].name << ": decided ("
                                      << std::hexfloat << p.x << ", " << p.y << std::defaultfloat << "), only "
                                      << distance << " units from the grid";
                } else {
                    ++t.between;
                }
            }
            std::printf("%8s %6.6s %7zu %8d %8d %8d %7d %7d %7d %6d %12.3g   2^-%.1f / 2^-%.1f\n", level.name,
                        roundingModes[m].name, all.size(), t.decided, t.declined, t.mustDecide, t.missed,
                        t.mustDecline, t.between, t.wrong, t.nearestDecided, t.deepestDecided,
                        t.shallowestDeclined);
            EXPECT_EQ(t.wrong, 0) << level.name;
            if (level.takesExactQuotients) {
                EXPECT_EQ(t.missed, 0) << level.name;
            }
            EXPECT_EQ(t.overreached, 0) << level.name;
            // Each side of the boundary, and the band between, is there.
            EXPECT_GT(t.mustDecide, 500) << level.name;
            EXPECT_GT(t.mustDecline, 500) << level.name;
            EXPECT_GT(t.between, 20) << level.name;
        }
    }
    std::printf("own-frame points %zu, the deepest at 2^-%.1f; preciseArctangent2(o, 1) on the %zu the 192-bit "
                "level declined, and on every point: %zu wrong\n",
                deepestOwn, deepest, closeDeclined, closeWrong);
    EXPECT_GT(deepest, 214.0);
    EXPECT_GT(closeDeclined, 2000u);
    EXPECT_EQ(closeWrong, 0u);
}

// The generator's own promise, which the test above and the replayed
// vectors rest on: y/x is D exactly, the angle lies the stated closeness
// below D in the octant's frame, within a bit of the band asked for, and a
// D of 25 bits is a boundary of round-to-nearest at 24 bits.
TEST(QuotientLevels, ExactQuotientsLieWhereTheGeneratorSays) {
    int checked = 0;
    mpfr_t q, a, t;
    mpfr_inits2(1400, q, a, t, (mpfr_ptr) nullptr);
    for (const int bits : {110, 150, 190}) {
        exactQuotientAngles(9700 + bits, 50, bits, bits + 1, bits == 150 ? 25 : 0, false, [&](double x, double y) {
            mpfr_set_d(q, y, MPFR_RNDN);
            mpfr_div_d(q, q, x, MPFR_RNDN);
            mpfr_abs(q, q, MPFR_RNDN);
            const double d = mpfr_get_d(q, MPFR_RNDN);
            mpfr_sub_d(t, q, d, MPFR_RNDN);
            EXPECT_TRUE(mpfr_zero_p(t)) << "y/x is not a double: " << x << ", " << y;
            if (bits == 150) {
                // A midpoint of the 24-bit grid: at x87 precision 24 the angle,
                // just below it, rounds to nearest to the 24-bit number below.
                EXPECT_EQ(std::countr_zero(std::bit_cast<uint64_t>(d)) + 25, 53) << d;
                const double below = std::ldexp(std::floor(std::ldexp(d, 23 - std::ilogb(d))), std::ilogb(d) - 23);
                EXPECT_EQ(std::fabs(model(Fn::PolarTheta, x, y, FE_TONEAREST, 24)), below) << x << ", " << y;
            }
            mpfr_atan(a, q, MPFR_RNDN);
            mpfr_sub(t, q, a, MPFR_RNDN);
            mpfr_div(t, t, q, MPFR_RNDN);
            const double c = -std::log2(mpfr_get_d(t, MPFR_RNDN));
            EXPECT_GT(mpfr_sgn(t), 0);
            EXPECT_GE(c, bits - 0.01);
            EXPECT_LT(c, bits + 1.01);
            ++checked;
        });
    }
    mpfr_clears(q, a, t, (mpfr_ptr) nullptr);
    EXPECT_EQ(checked, 150);
}

}  // namespace
}  // namespace tamberlo::test
