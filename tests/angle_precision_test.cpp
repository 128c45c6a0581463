// The angle under the three x87 precision controls of the 32-bit DLL: at 24,
// 53 and 64 bits, in the four rounding modes, the exact atan2 rounded once
// to that precision and then stored, as one x87 operation would give it
// (the vectors of make_angle_precision_vectors, from MPFR; hard angles
// included, and exact small quotients, whose angle lies at any depth below a
// grid point: at 24 bits a midpoint too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"
#include "support/vectors.hpp"

namespace tamberlo::test {
namespace {

#if defined(_WIN32) && defined(__i386__)

uint16_t readX87() {
    uint16_t v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}
void writeX87(uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }

// Rounding control (bits 10-11) for nearest, upward, downward, toward zero;
// precision control (bits 8-9) for 24, 53 and 64 bits.
constexpr uint16_t roundingCode[4] = {0, 2, 1, 3};
uint16_t precisionCode(int bits) { return bits == 24 ? 0 : bits == 53 ? 2 : 3; }

std::string vectorPath() {
    const char *env = std::getenv("TAMBERLO_ANGLE_PRECISION_VECTORS");
    return env && *env ? env : TAMBERLO_ANGLE_PRECISION_VECTORS_PATH;
}

TEST(AnglePrecision, EachX87PrecisionAndModeGivesOneRoundingThenTheStore) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const FunctionDescriptor *angle = plugin().find("KEX_PolarTheta");
    ASSERT_NE(angle, nullptr);
    std::string error;
    const std::vector<Vector> vectors = readVectors(vectorPath(), error);
    ASSERT_FALSE(vectors.empty()) << error;

    useHostDefaults();
    const uint16_t x87 = readX87();
    std::map<int, std::size_t> calls, mismatches, quotients;
    for (const Vector &v : vectors) {
        ASSERT_EQ(v.fn, uint8_t(Fn::PolarTheta));
        ASSERT_TRUE(v.precision == 24 || v.precision == 53 || v.precision == 64);
        ASSERT_LT(v.mode, std::size(roundingModes));
        writeX87(uint16_t((x87 & ~0x0F00) | (roundingCode[v.mode] << 10) |
                          (precisionCode(v.precision) << 8)));
        const double got = call(angle, v.x, v.y);
        writeX87(x87);
        ++calls[v.precision];
        quotients[v.precision] += v.set == exactQuotientSet;
        if (!sameResult(got, v.expected) && ++mismatches[v.precision] <= 10)
            ADD_FAILURE() << "KEX_PolarTheta(" << v.x << ", " << v.y << ") at " << v.precision
                          << " bits, " << roundingModes[v.mode].name << ": 0x" << std::hex
                          << bits(got) << ", model 0x" << bits(v.expected) << std::dec;
    }
    for (const int p : {24, 53, 64}) {
        std::cout << p << " bits: " << calls[p] << " calls (" << quotients[p] << " exact small quotients), "
                  << mismatches[p] << " mismatches\n";
        EXPECT_GE(calls[p], 60000u);
        EXPECT_GE(quotients[p], p == 24 ? 2400u : 1200u) << p << " bits";
        EXPECT_EQ(mismatches[p], 0u) << p << " bits";
    }
}

#else

TEST(AnglePrecision, EachX87PrecisionAndModeGivesOneRoundingThenTheStore) {
    GTEST_SKIP() << "x87 precision control exists only for the 32-bit Windows DLL; the other "
                    "builds compute in double";
}

#endif

}  // namespace
}  // namespace tamberlo::test
