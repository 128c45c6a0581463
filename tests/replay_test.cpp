// Replays the model's vectors through the plug-in: every build, native or
// cross, must give the results the arbitrary-precision model gave. The
// vectors at the x87's other precision settings (24 and 64 bits) are for the
// build that computes on the x87, the 32-bit DLL, which follows the caller's
// control word as a host may set it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"
#include "support/vectors.hpp"

namespace tamberlo::test {
namespace {

std::string pathFrom(const char *variable, const char *fallback) {
    const char *env = std::getenv(variable);
    return env && *env ? env : fallback;
}

struct Tally {
    std::size_t calls = 0, mismatches = 0;
};

// Calls every vector through the table under its rounding mode and x87
// precision, set by this test as a host would set them, and compares the
// result bit for bit (any NaN matches any NaN). Counts per precision and
// function, and the exact small quotients apart in `quotients`.
std::map<std::pair<int, int>, Tally> replay(const std::vector<Vector> &vectors, Tally &quotients) {
    std::map<std::pair<int, int>, Tally> tallies;
    const FunctionDescriptor *descriptors[std::size(functions)];
    for (const FnInfo &f : functions) {
        descriptors[int(f.fn)] = plugin().find(f.name);
        EXPECT_NE(descriptors[int(f.fn)], nullptr) << f.name;
        if (!descriptors[int(f.fn)]) return tallies;
    }
    useHostDefaults();
    std::size_t mismatches = 0;
    int mode = -1, precision = 53;
    std::optional<ScopedX87Precision> control;
    for (const Vector &v : vectors) {
        if (v.fn >= std::size(functions) || v.mode >= std::size(roundingModes)) {
            ADD_FAILURE() << "a vector names function " << int(v.fn) << ", mode " << int(v.mode);
            break;
        }
        if (v.precision != precision) {
            precision = v.precision;
            control.reset();
            control.emplace(precision);
        }
        if (v.mode != mode) {
            mode = v.mode;
            std::fesetround(roundingModes[mode].fe);
        }
        const double got = call(descriptors[v.fn], v.x, v.y);
        Tally &t = tallies[{precision, v.fn}];
        ++t.calls;
        quotients.calls += v.set == exactQuotientSet;
        if (!sameResult(got, v.expected)) {
            ++t.mismatches;
            quotients.mismatches += v.set == exactQuotientSet;
            if (++mismatches <= 20) {
                std::fesetround(FE_TONEAREST);
                ADD_FAILURE() << functions[v.fn].name << "(" << std::hexfloat << v.x << ", "
                              << v.y << std::defaultfloat << ") under " << roundingModes[v.mode].name
                              << " at " << precision << " bits gave 0x" << std::hex << bits(got)
                              << ", model 0x" << bits(v.expected) << std::dec;
                std::fesetround(roundingModes[mode].fe);
            }
        }
    }
    std::fesetround(FE_TONEAREST);
    return tallies;
}

TEST(Replay, ModelVectorsBitForBit) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    std::string error;
    const std::vector<Vector> vectors =
        readVectors(pathFrom("TAMBERLO_VECTORS", TAMBERLO_VECTORS_PATH), error);
    ASSERT_FALSE(vectors.empty()) << error;
    for (const Vector &v : vectors) ASSERT_EQ(v.precision, 53) << "the host's default precision";

    std::size_t calls = 0, mismatches = 0;
    Tally quotients;
    for (const auto &[key, t] : replay(vectors, quotients)) {
        calls += t.calls;
        mismatches += t.mismatches;
    }
    std::cout << "replayed " << calls << " calls, " << mismatches << " mismatches; of them the exact small "
              << "quotients: " << quotients.calls << " calls, " << quotients.mismatches << " mismatches\n";
    RecordProperty("calls", std::to_string(calls));
    RecordProperty("mismatches", std::to_string(mismatches));
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GE(calls, 1000000u);
    EXPECT_GE(quotients.calls, 4000u) << "the exact small quotients, in all four modes";
}

// At 24 and 64 bits, every function that follows the precision control, in
// all four modes: what the x87 gives at that setting, each operation rounded
// to the precision at the wide exponent and then stored.
TEST(Replay, X87PrecisionVectorsBitForBit) {
    if (!x87PrecisionReachesRoutines)
        GTEST_SKIP() << "only the 32-bit Windows build computes on the x87, where the "
                        "precision control applies";
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    std::string error;
    const std::vector<Vector> vectors = readVectors(
        pathFrom("TAMBERLO_PRECISION_VECTORS", TAMBERLO_PRECISION_VECTORS_PATH), error);
    ASSERT_FALSE(vectors.empty()) << error;

    std::size_t calls = 0, mismatches = 0;
    std::map<int, std::size_t> perPrecision;
    Tally quotients;
    for (const auto &[key, t] : replay(vectors, quotients)) {
        std::cout << functions[key.second].name << " at " << key.first << " bits: " << t.calls
                  << " calls, " << t.mismatches << " mismatches\n";
        calls += t.calls;
        mismatches += t.mismatches;
        perPrecision[key.first] += t.calls;
    }
    RecordProperty("calls", std::to_string(calls));
    EXPECT_EQ(mismatches, 0u);
    // Both settings away from the default are there, with every function
    // that follows the control.
    EXPECT_GE(perPrecision[24], 6 * 4 * 10000u);
    EXPECT_GE(perPrecision[64], 6 * 4 * 10000u);
}

}  // namespace
}  // namespace tamberlo::test
