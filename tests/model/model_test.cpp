// Differential test: every routine, called through the table, against the
// arbitrary-precision model, on inputs drawn where faults hide.
#include <gtest/gtest.h>

#include <cstdint>  // before mpfr.h
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "hard_angles.hpp"
#include "inputs.hpp"
#include "model.hpp"
#include "../support/fpenv.hpp"
#include "../support/plugin.hpp"

namespace tamberlo::test {
namespace {

constexpr std::size_t nearestCount = 1000000;   // per function
constexpr std::size_t directedCount = 100000;   // per function and directed mode

struct Param {
    Fn fn;
    int mode;  // index into roundingModes
};

std::string name(const ::testing::TestParamInfo<Param> &p) {
    return std::string(info(p.param.fn).name + 4) + "_" + roundingModes[p.param.mode].name;
}

class Model : public ::testing::TestWithParam<Param> {};

TEST_P(Model, MatchesBitForBit) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const Fn fn = GetParam().fn;
    const RoundingMode mode = roundingModes[GetParam().mode];
    const FunctionDescriptor *d = plugin().find(info(fn).name);
    ASSERT_NE(d, nullptr);

    const std::size_t count = mode.fe == FE_TONEAREST ? nearestCount : directedCount;
    std::vector<std::pair<double, double>> inputs;
    inputs.reserve(count);
    useHostDefaults();  // inputs are made under round-to-nearest
    generateInputs(fn, 1000 + GetParam().mode, count,
                   [&](double x, double y) { inputs.emplace_back(x, y); });

    std::size_t mismatches = 0, specials = 0;
    for (auto [x, y] : inputs) {
        const double want = model(fn, x, y, mode.fe);
        double got;
        {
            ScopedRounding scope(mode.fe);
            got = call(d, x, y);
        }
        if (fn == Fn::PolarTheta && angleIsSpecial(x, y)) ++specials;
        if (!sameResult(got, want) && ++mismatches <= 20)
            ADD_FAILURE() << info(fn).name << "(" << std::hexfloat << x << ", " << y << ") under "
                          << mode.name << " = " << got << ", model " << want << std::defaultfloat;
    }
    std::cout << info(fn).name << " under " << mode.name << ": " << inputs.size()
              << " inputs, " << mismatches << " mismatches";
    if (fn == Fn::PolarTheta) std::cout << " (" << specials << " special values)";
    std::cout << "\n";
    EXPECT_EQ(mismatches, 0u);
}

std::vector<Param> params() {
    std::vector<Param> out;
    for (const FnInfo &f : functions)
        for (int m = 0; m < int(std::size(roundingModes)); ++m) out.push_back({f.fn, m});
    return out;
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, Model, ::testing::ValuesIn(params()), name);

// Angles within about 2^-100 of the rounding grid, through the table: next
// to midpoints (round-to-nearest's boundaries) and to doubles (the directed
// modes'), 12 500 of each per mode.
TEST(ModelHardAngles, MatchBitForBitInEveryMode) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const FunctionDescriptor *d = plugin().find("KEX_PolarTheta");
    ASSERT_NE(d, nullptr);
    useHostDefaults();
    for (int m = 0; m < int(std::size(roundingModes)); ++m) {
        std::vector<std::pair<double, double>> inputs;
        for (bool midpoints : {true, false})
            hardAngleInputs(3000 + 2 * m + midpoints, 12500, midpoints,
                            [&](double x, double y) { inputs.emplace_back(x, y); });
        std::size_t mismatches = 0;
        for (auto [x, y] : inputs) {
            const double want = model(Fn::PolarTheta, x, y, roundingModes[m].fe);
            double got;
            {
                ScopedRounding scope(roundingModes[m].fe);
                got = call(d, x, y);
            }
            if (!sameResult(got, want) && ++mismatches <= 20)
                ADD_FAILURE() << "KEX_PolarTheta(" << std::hexfloat << x << ", " << y << ") under "
                              << roundingModes[m].name << " = " << got << ", model " << want
                              << std::defaultfloat;
        }
        std::cout << "KEX_PolarTheta hard angles under " << roundingModes[m].name << ": "
                  << inputs.size() << " inputs, " << mismatches << " mismatches\n";
        EXPECT_EQ(mismatches, 0u);
    }
}

// The model itself, on the cases whose digits are known: the store rounds a
// subnormal result a second time.
TEST(ModelSelfCheck, KnownDigits) {
    EXPECT_EQ(model(Fn::Km2Miles, 1e-308, 0, FE_TONEAREST), 6.213711922373336e-309);
    EXPECT_EQ(model(Fn::Miles2Km, 4.266447269892156e-309, 0, FE_TONEAREST),
              6.866181315117325e-309);
    EXPECT_EQ(model(Fn::Cel2Far, 37, 0, FE_TONEAREST), 98.60000000000001);
    EXPECT_EQ(model(Fn::PolarR, 1e200, 1e200, FE_TONEAREST), 1.414213562373095e200);
    EXPECT_EQ(model(Fn::PolarR, 72, 75, FE_TONEAREST), 103.96634070698074);
    EXPECT_EQ(model(Fn::Cel2Far, 1e308, 0, FE_TONEAREST), std::numeric_limits<double>::infinity());
    EXPECT_EQ(model(Fn::Cel2Far, 1e308, 0, FE_DOWNWARD), DBL_MAX);
}

// The hard angles at each x87 precision: every point's angle lies within
// 2^-30 of its precision's last place of a grid number (or of a midpoint
// between two), far closer than any first approximation can decide.
TEST(ModelSelfCheck, HardAnglesAtEachPrecision) {
    mpfr_t angle, ax, ay, scaled, whole;
    for (mpfr_t *v : {&angle, &ax, &ay, &scaled, &whole}) mpfr_init2(*v, 400);
    for (const X87Precision &p : x87Precisions)
        for (bool midpoints : {true, false}) {
            std::size_t far = 0, count = 0;
            hardAngleInputs(4000 + p.bits, 2000, midpoints, [&](double x, double y) {
                mpfr_set_d(ax, x, MPFR_RNDN);
                mpfr_set_d(ay, y, MPFR_RNDN);
                mpfr_atan2(angle, ay, ax, MPFR_RNDN);
                mpfr_abs(angle, angle, MPFR_RNDN);
                // The angle in units of its binade's last place at p bits.
                mpfr_mul_2si(scaled, angle, p.bits - mpfr_get_exp(angle), MPFR_RNDN);
                mpfr_floor(whole, scaled);
                mpfr_sub(scaled, scaled, whole, MPFR_RNDN);  // the fraction, in [0, 1)
                double fraction = mpfr_get_d(scaled, MPFR_RNDN);
                const double distance = midpoints ? std::fabs(fraction - 0.5)
                                                  : std::min(fraction, 1 - fraction);
                ++count;
                if (distance >= 0x1p-30 && ++far <= 10)
                    ADD_FAILURE() << "(" << std::hexfloat << x << ", " << y << std::defaultfloat
                                  << ") at " << p.name << (midpoints ? ", midpoints" : "")
                                  << ": " << distance << " of a last place from the grid";
            }, p.bits);
            EXPECT_EQ(count, 2000u);
            EXPECT_EQ(far, 0u) << p.name << (midpoints ? ", midpoints" : "");
        }
    for (mpfr_t *v : {&angle, &ax, &ay, &scaled, &whole}) mpfr_clear(*v);
}

#if defined(__x86_64__) || defined(__i386__)
// The model at 24 and 64 bits against this processor's own x87 unit, which
// computes long double here: each function's operations in long double,
// under the precision control and rounding mode set as a host sets them,
// then stored into double. The angle is left out: the x87's fpatan is not
// correctly rounded.
double onX87(Fn fn, double x, double y) {
    const long double lx = x, ly = y;  // exact loads
    volatile double c = 0;  // the routine's constant, read at run time
    switch (fn) {
    case Fn::Abs: return std::fabs(x);
    case Fn::Far2Cel: c = 0.5555555555555556; return double((lx - 32.0L) * (long double)c);
    case Fn::Cel2Far: c = 1.8; return double(lx * (long double)c + 32.0L);
    case Fn::Miles2Km: c = 1.609344; return double(lx * (long double)c);
    case Fn::Km2Miles: c = 0.621371192237334; return double(lx * (long double)c);
    case Fn::PolarR: {
        long double sum = ly * ly + lx * lx;
        __asm__("fsqrt" : "+t"(sum));
        return double(sum);
    }
    case Fn::PolarTheta: break;
    }
    return 0;
}

TEST(ModelSelfCheck, X87PrecisionOnThisProcessor) {
    for (const X87Precision &p : x87Precisions)
        for (const FnInfo &f : functions) {
            if (f.fn == Fn::PolarTheta) continue;
            std::size_t changed = 0;  // results that differ from 53 bits, in all modes
            for (int m = 0; m < int(std::size(roundingModes)); ++m) {
                std::vector<std::pair<double, double>> inputs;
                generateInputs(f.fn, 7000 + m, 20000,
                               [&](double x, double y) { inputs.emplace_back(x, y); });
                std::size_t mismatches = 0, notAt53 = 0;
                for (auto [x, y] : inputs) {
                    const double want = model(f.fn, x, y, roundingModes[m].fe, p.bits);
                    double got;
                    {
                        ScopedX87Precision control(p.bits);
                        ScopedRounding scope(roundingModes[m].fe);
                        got = onX87(f.fn, x, y);
                    }
                    if (!sameResult(want, model(f.fn, x, y, roundingModes[m].fe))) ++notAt53;
                    if (!sameResult(got, want) && ++mismatches <= 10)
                        ADD_FAILURE() << f.name << "(" << std::hexfloat << x << ", " << y
                                      << ") at " << p.name << " under " << roundingModes[m].name
                                      << ": x87 " << got << ", model " << want << std::defaultfloat;
                }
                EXPECT_EQ(mismatches, 0u) << f.name << " at " << p.name << " under "
                                          << roundingModes[m].name;
                changed += notAt53;
                if (m == 0)
                    std::cout << f.name << " at " << p.name << ": " << inputs.size()
                              << " inputs per mode, " << notAt53
                              << " differ from 53 bits under nearest\n";
            }
            // The setting shows in the results: at 24 bits nearly every
            // conversion, at 64 bits the double roundings (of nearest only,
            // for a single operation: two roundings in one direction are one).
            if (p.bits != 53 && f.fn != Fn::Abs) {
                EXPECT_GT(changed, 0u) << f.name << " at " << p.name;
            }
        }
}
#endif

}  // namespace
}  // namespace tamberlo::test
