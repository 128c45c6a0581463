// Results that users know by heart, and the ones where a plain double, FMA
// or hypot implementation gives other digits. Compared bit for bit.
#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct Case {
    Fn fn;
    double x, y;
    const char *expected;  // shortest round-trip text, "nan", "inf", "-0"
};

double parse(const char *text) {
    double v = 0;
    const char *end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, v);
    EXPECT_TRUE(ec == std::errc() && p == end) << text;
    return v;
}

std::string show(double v) {
    char text[64];
    auto [p, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, p) + " (0x" + [&] {
        char hex[24];
        return std::string(hex, std::to_chars(hex, hex + 24, bits(v), 16).ptr);
    }() + ")";
}

const Case cases[] = {
    {Fn::Abs, -0.0, 0, "0"},
    {Fn::Abs, -inf, 0, "inf"},
    {Fn::Abs, -2.5, 0, "2.5"},
    {Fn::Abs, nan, 0, "nan"},
    {Fn::Abs, 0x1p-1074, 0, "5e-324"},

    {Fn::Far2Cel, 212, 0, "100"},
    {Fn::Far2Cel, 32, 0, "0"},
    {Fn::Far2Cel, -40, 0, "-40"},
    {Fn::Far2Cel, 98.6, 0, "37"},
    {Fn::Far2Cel, 50, 0, "10"},
    {Fn::Far2Cel, 0, 0, "-17.77777777777778"},
    {Fn::Far2Cel, 100, 0, "37.77777777777778"},
    {Fn::Far2Cel, 98.60000000000001, 0, "37.00000000000001"},  // the round trip from 37
    {Fn::Far2Cel, -inf, 0, "-inf"},
    {Fn::Far2Cel, nan, 0, "nan"},

    {Fn::Cel2Far, 100, 0, "212"},
    {Fn::Cel2Far, -40, 0, "-40"},
    {Fn::Cel2Far, 0, 0, "32"},
    {Fn::Cel2Far, 37, 0, "98.60000000000001"},  // 98.6 when x·1.8 + 32 is fused
    {Fn::Cel2Far, 1e308, 0, "inf"},
    {Fn::Cel2Far, -1e308, 0, "-inf"},

    {Fn::Miles2Km, 1, 0, "1.609344"},
    {Fn::Miles2Km, 100, 0, "160.9344"},
    {Fn::Miles2Km, 26.2, 0, "42.1648128"},
    {Fn::Miles2Km, 1.2e308, 0, "inf"},
    {Fn::Miles2Km, -0.0, 0, "-0"},
    {Fn::Miles2Km, 4.266447269892156e-309, 0, "6.866181315117325e-309"},  // rounded twice

    {Fn::Km2Miles, 1.609344, 0, "1"},
    {Fn::Km2Miles, 1, 0, "0.621371192237334"},
    {Fn::Km2Miles, 10, 0, "6.2137119223733395"},
    {Fn::Km2Miles, 100, 0, "62.13711922373339"},
    {Fn::Km2Miles, 1e-308, 0, "6.213711922373336e-309"},  // rounded twice
    {Fn::Km2Miles, -0x1p-1074, 0, "-5e-324"},

    {Fn::PolarR, 3, 4, "5"},
    {Fn::PolarR, -3, -4, "5"},
    {Fn::PolarR, 0, 0, "0"},
    {Fn::PolarR, -0.0, -0.0, "0"},
    {Fn::PolarR, 1, 1, "1.4142135623730951"},
    {Fn::PolarR, 0.1, 0.1, "0.14142135623730953"},    // hypot: 0.1414213562373095
    {Fn::PolarR, 72, 75, "103.96634070698074"},       // hypot: ...073
    {Fn::PolarR, 1e200, 1e200, "1.414213562373095e200"},   // no overflow of the squares
    {Fn::PolarR, 1e-200, 1e-200, "1.414213562373095e-200"},  // no underflow either
    {Fn::PolarR, DBL_MAX, DBL_MAX, "inf"},
    {Fn::PolarR, 0x1p-1074, 0x1p-1074, "5e-324"},
    {Fn::PolarR, -inf, 5, "inf"},
    {Fn::PolarR, inf, nan, "nan"},  // hypot gives inf
    {Fn::PolarR, nan, -inf, "nan"},

    {Fn::PolarTheta, 1, 0, "0"},
    {Fn::PolarTheta, 0, 1, "1.5707963267948966"},
    {Fn::PolarTheta, 1, 1, "0.7853981633974483"},
    {Fn::PolarTheta, -1, 0.0, "3.141592653589793"},
    {Fn::PolarTheta, -1, -0.0, "-3.141592653589793"},
    {Fn::PolarTheta, 0.0, 0.0, "0"},
    {Fn::PolarTheta, -0.0, 0.0, "3.141592653589793"},
    {Fn::PolarTheta, 0.0, -0.0, "-0"},
    {Fn::PolarTheta, -0.0, -0.0, "-3.141592653589793"},
    {Fn::PolarTheta, 0.0, -2, "-1.5707963267948966"},
    {Fn::PolarTheta, inf, 3, "0"},
    {Fn::PolarTheta, -inf, -3, "-3.141592653589793"},
    {Fn::PolarTheta, 3, -inf, "-1.5707963267948966"},
    {Fn::PolarTheta, inf, inf, "0.7853981633974483"},
    {Fn::PolarTheta, -inf, inf, "2.356194490192345"},
    {Fn::PolarTheta, -inf, -inf, "-2.356194490192345"},
    {Fn::PolarTheta, nan, 1, "nan"},
    {Fn::PolarTheta, 1, nan, "nan"},
};

TEST(Values, KnownResultsBitForBit) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    for (const Case &c : cases) {
        const FunctionDescriptor *d = plugin().find(info(c.fn).name);
        ASSERT_NE(d, nullptr) << info(c.fn).name;
        const double want = parse(c.expected);
        const double got = call(d, c.x, c.y);
        EXPECT_TRUE(sameResult(got, want))
            << info(c.fn).name << "(" << show(c.x) << ", " << show(c.y) << ") = " << show(got)
            << ", want " << c.expected;
    }
}

}  // namespace
}  // namespace tamberlo::test
