// The 32-bit DLL's angle under every MXCSR setting: its double steps run in
// SSE2 and its deciding roundings on the x87, so neither the SSE rounding
// mode nor flush-to-zero or denormals-are-zero may change a result. Each of
// the 16 MXCSR settings (four rounding modes, FTZ and DAZ on or off) against
// the four x87 rounding modes of the model's vectors: every angle vector,
// the hard ones included, at the default MXCSR, and under each other
// setting a sample of a few thousand ordinary and hard ones plus every one
// where flushing could act (a subnormal coordinate or angle).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"
#include "support/vectors.hpp"

namespace tamberlo::test {
namespace {

#if defined(_WIN32) && defined(__i386__)

uint32_t readMxcsr() {
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}
void writeMxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
uint16_t readX87() {
    uint16_t v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}
void writeX87(uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }

// x87 rounding control (bits 10-11) for the vectors' modes: nearest,
// upward, downward, toward zero; MXCSR's (bits 13-14) use the same codes.
constexpr uint16_t roundingCode[4] = {0, 2, 1, 3};
constexpr uint32_t ftz = 1u << 15, daz = 1u << 6;

std::string vectorPath() {
    const char *env = std::getenv("TAMBERLO_VECTORS");
    return env && *env ? env : TAMBERLO_VECTORS_PATH;
}

TEST(AngleMxcsr, EveryMxcsrSettingGivesTheModelsAngle) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const FunctionDescriptor *angle = plugin().find("KEX_PolarTheta");
    ASSERT_NE(angle, nullptr);
    std::string error;
    const std::vector<Vector> vectors = readVectors(vectorPath(), error);
    ASSERT_FALSE(vectors.empty()) << error;
    // The file ends with the hard angles, after the last vector of another
    // function.
    std::vector<const Vector *> ordinary, hard, subnormal;
    std::size_t lastOther = 0;
    for (std::size_t k = 0; k < vectors.size(); ++k)
        if (vectors[k].fn != uint8_t(Fn::PolarTheta)) lastOther = k;
    auto isSubnormal = [](double v) { return v != 0 && std::fabs(v) < 0x1p-1022; };
    for (std::size_t k = 0; k < vectors.size(); ++k) {
        const Vector &v = vectors[k];
        if (v.fn != uint8_t(Fn::PolarTheta)) continue;
        (k > lastOther ? hard : ordinary).push_back(&v);
        if (isSubnormal(v.x) || isSubnormal(v.y) || isSubnormal(v.expected)) subnormal.push_back(&v);
    }
    ASSERT_GE(subnormal.size(), 1000u);
    ASSERT_GE(hard.size(), 20000u);
    ASSERT_GE(ordinary.size(), 200000u);

    useHostDefaults();
    const uint16_t x87 = readX87();
    const uint32_t mxcsr = readMxcsr();
    std::size_t calls = 0, mismatches = 0;
    for (uint32_t setting = 0; setting < 16; ++setting) {
        const uint32_t sse = (mxcsr & ~(uint32_t(3) << 13) & ~ftz & ~daz) |
                             (uint32_t(setting & 3) << 13) | (setting & 4 ? ftz : 0) |
                             (setting & 8 ? daz : 0);
        // The default setting (nearest, no flushing) takes every vector, the
        // others about 2000 ordinary and 2000 hard ones, and every subnormal
        // one.
        for (const auto *set : {&ordinary, &hard, &subnormal}) {
            if (setting == 0 && set == &subnormal) continue;  // among the others
            const std::size_t stride =
                setting == 0 || set == &subnormal ? 1 : set->size() / 2000;
            for (std::size_t k = setting % stride; k < set->size(); k += stride) {
                const Vector &v = *(*set)[k];
                writeX87(uint16_t((x87 & ~0x0C00) | (roundingCode[v.mode] << 10)));
                writeMxcsr(sse);
                const double got = call(angle, v.x, v.y);
                writeMxcsr(mxcsr);
                writeX87(x87);
                ++calls;
                if (!sameResult(got, v.expected) && ++mismatches <= 20)
                    ADD_FAILURE() << "KEX_PolarTheta(" << v.x << ", " << v.y << ") under x87 "
                                  << roundingModes[v.mode].name << ", MXCSR 0x" << std::hex << sse
                                  << " gave 0x" << bits(got) << ", model 0x" << bits(v.expected)
                                  << std::dec;
            }
        }
    }
    std::cout << "angle under 16 MXCSR settings: " << calls << " calls, " << mismatches
              << " mismatches\n";
    EXPECT_EQ(mismatches, 0u);
}

#else

TEST(AngleMxcsr, EveryMxcsrSettingGivesTheModelsAngle) {
    GTEST_SKIP() << "only the 32-bit Windows DLL keeps its angle independent of MXCSR; the SSE "
                    "and NEON builds compute under the settings their hardware has";
}

#endif

}  // namespace
}  // namespace tamberlo::test
