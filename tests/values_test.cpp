// Results that users know by heart, and the ones where a plain double, FMA
// or hypot implementation gives other digits. Compared bit for bit.
#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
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

std::string hexBits(uint64_t v) {
    char hex[24] = "0x";
    return std::string(hex, std::to_chars(hex + 2, hex + sizeof hex, v, 16).ptr);
}

std::string show(double v) {
    char text[64];
    auto [p, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, p) + " (" + hexBits(bits(v)) + ")";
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

// KEX_Abs on bit patterns: the sign bit cleared and every other bit kept,
// a NaN's payload and its signalling bit included. The patterns go in and
// come out through memory as integers, so that no double register (an x87
// load quiets a signalling NaN) touches them on the way.
struct AbsBits {
    uint64_t x, expected;
    const char *what;
};

const AbsBits absBits[] = {
    {0xFFF0000000001234, 0x7FF0000000001234, "-sNaN with payload 0x1234"},
    {0x7FF0000000000001, 0x7FF0000000000001, "sNaN, smallest payload"},
    {0xFFF7FFFFFFFFFFFF, 0x7FF7FFFFFFFFFFFF, "-sNaN, largest payload"},
    {0x7FF8000000ABCDEF, 0x7FF8000000ABCDEF, "qNaN with payload"},
    {0xFFF8000000000000, 0x7FF8000000000000, "-qNaN (the x86 default NaN)"},
    {0xFFFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF, "-qNaN, every payload bit"},
    {0xFFF0000000000000, 0x7FF0000000000000, "-inf"},
    {0x7FF0000000000000, 0x7FF0000000000000, "+inf"},
    {0x8000000000000000, 0x0000000000000000, "-0"},
    {0x0000000000000000, 0x0000000000000000, "+0"},
    {0x8000000000000001, 0x0000000000000001, "-smallest subnormal"},
    {0x800FFFFFFFFFFFFF, 0x000FFFFFFFFFFFFF, "-largest subnormal"},
    {0x000FFFFFFFFFFFFF, 0x000FFFFFFFFFFFFF, "largest subnormal"},
    {0x8010000000000000, 0x0010000000000000, "-DBL_MIN"},
    {0xFFEFFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF, "-DBL_MAX"},
    {0xC004000000000000, 0x4004000000000000, "-2.5"},
};

uint64_t callOnBits(const FunctionDescriptor *d, uint64_t x) {
    double arg, result;
    std::memcpy(&arg, &x, sizeof arg);
    std::memset(&result, 0xA5, sizeof result);
    double *args[1] = {&arg};
    d->callback(0, 0, 0, args, 0, &result);
    uint64_t out;
    std::memcpy(&out, &result, sizeof out);
    return out;
}

// In every rounding mode and under the unusual control state (denormals
// read as zero, flush-to-zero, default NaN on arm64), none of which may
// reach a bit operation. It raises no exception flag either: a signalling
// NaN loaded as a double would raise invalid.
TEST(Values, AbsClearsTheSignBitAndNothingElse) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    const FunctionDescriptor *d = plugin().find("KEX_Abs");
    ASSERT_NE(d, nullptr);
    for (bool unusual : {false, true}) {
        for (const RoundingMode &mode : roundingModes) {
            ScopedRounding rounding(mode.fe);
            for (const AbsBits &c : absBits) {
                uint64_t got;
                bool invalid;
                {
                    std::optional<ScopedUnusualControl> control;
                    if (unusual) control.emplace();
                    std::feclearexcept(FE_ALL_EXCEPT);
                    got = callOnBits(d, c.x);
                    invalid = std::fetestexcept(FE_INVALID) != 0;
                }
                EXPECT_EQ(hexBits(got), hexBits(c.expected))
                    << c.what << " (" << hexBits(c.x) << "), " << mode.name
                    << (unusual ? ", unusual control" : "");
                EXPECT_FALSE(invalid) << c.what << " raised invalid, " << mode.name;
            }
        }
    }
}

// KEX_PolarTheta rounds in the caller's mode, its constant angles too: the
// nearest double to pi/2, pi, pi/4 and 3pi/4 lies below each, so rounding up
// gives the next double. A tiny angle atan(t) lies just below t, and a
// subnormal one is rounded twice, to 53 bits and then into the subnormal
// format.
struct AngleCase {
    double x, y;
    int mode;  // index into roundingModes: nearest, upward, downward, toward zero
    uint64_t expected;
};

const AngleCase angleCases[] = {
    {0, 1, 0, 0x3FF921FB54442D18},  {0, 1, 1, 0x3FF921FB54442D19},   // pi/2
    {0, 1, 2, 0x3FF921FB54442D18},  {0, 1, 3, 0x3FF921FB54442D18},
    {0, -1, 1, 0xBFF921FB54442D18}, {0, -1, 2, 0xBFF921FB54442D19},  // -pi/2
    {-1, 0.0, 1, 0x400921FB54442D19}, {-1, -0.0, 2, 0xC00921FB54442D19},  // +-pi
    {-0.0, 0.0, 3, 0x400921FB54442D18},
    {inf, inf, 1, 0x3FE921FB54442D19},  {-inf, inf, 1, 0x4002D97C7F3321D3},  // pi/4, 3pi/4
    {-inf, -inf, 2, 0xC002D97C7F3321D3}, {1, inf, 3, 0x3FF921FB54442D18},
    {inf, 1, 1, 0x0000000000000000},  {inf, -1, 2, 0x8000000000000000},  // exact zeros
    {1, 1, 1, 0x3FE921FB54442D19},    {1, 1, 2, 0x3FE921FB54442D18},      // pi/4 from (1, 1)
    // atan(2^-60): just below 2^-60, so the directed modes other than upward
    // give the double below it.
    {1, 0x1p-60, 0, 0x3C30000000000000}, {1, 0x1p-60, 1, 0x3C30000000000000},
    {1, 0x1p-60, 2, 0x3C2FFFFFFFFFFFFF}, {1, 0x1p-60, 3, 0x3C2FFFFFFFFFFFFF},
    // The least subnormal: 2^-1074 rounds to 53 bits just below itself,
    // then to 2^-1074 or to 0.
    {1, 0x1p-1074, 0, 0x0000000000000001}, {1, 0x1p-1074, 1, 0x0000000000000001},
    {1, 0x1p-1074, 2, 0x0000000000000000}, {-1, 0x1p-1074, 0, 0x400921FB54442D18},
    // 2^-1075 exactly halfway between 0 and 2^-1074 (at 53 bits just below
    // it, rounded to it, then to even): 0, where one rounding gives 0 too.
    {2, 0x1p-1074, 0, 0x0000000000000000}, {2, 0x1p-1074, 1, 0x0000000000000001},
    // DBL_MAX against the least subnormal: about 2^-2098.
    {DBL_MAX, 0x1p-1074, 0, 0x0000000000000000}, {DBL_MAX, 0x1p-1074, 1, 0x0000000000000001},
    {DBL_MAX, -0x1p-1074, 2, 0x8000000000000001}, {-DBL_MAX, 0x1p-1074, 1, 0x400921FB54442D19},
    // z = (2 - 2^-52) 2^-9, just below 2^-8: the exact turn is i = 0, while
    // the 32-bit floating-point one rounded 128 z + 1/2 up to 1 until it
    // gave 0 for every such exponent (Y then needed 54 bits).
    {1, 0x1.fffffffffffffp-9, 0, 0x3F6FFFF5555BBBB6}, {1, 0x1.fffffffffffffp-9, 1, 0x3F6FFFF5555BBBB7},
    {1, 0x1.fffffffffffffp-9, 2, 0x3F6FFFF5555BBBB6}, {1, 0x1.fffffffffffffp-9, 3, 0x3F6FFFF5555BBBB6},
    {0x1.fffffffffffffp-9, 1, 1, 0x3FF911FB59997F3B}, {-1, -0x1.fffffffffffffp-9, 2, 0xC00919FB56EED62A},
};

TEST(Values, AngleRoundsInTheCallersMode) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    const FunctionDescriptor *d = plugin().find("KEX_PolarTheta");
    ASSERT_NE(d, nullptr);
    for (const AngleCase &c : angleCases) {
        double got;
        {
            ScopedRounding rounding(roundingModes[c.mode].fe);
            got = call(d, c.x, c.y);
        }
        EXPECT_EQ(hexBits(bits(got)), hexBits(c.expected))
            << "KEX_PolarTheta(" << show(c.x) << ", " << show(c.y) << ") under "
            << roundingModes[c.mode].name;
    }
}

}  // namespace
}  // namespace tamberlo::test
