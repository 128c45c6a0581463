// Differential test: every routine, called through the table, against the
// arbitrary-precision model, on inputs drawn where faults hide.
#include <gtest/gtest.h>

#include <cfloat>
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

}  // namespace
}  // namespace tamberlo::test
