// Replays the model's vectors through the plug-in: every build, native or
// cross, must give the results the arbitrary-precision model gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"
#include "support/vectors.hpp"

namespace tamberlo::test {
namespace {

std::string vectorPath() {
    const char *env = std::getenv("TAMBERLO_VECTORS");
    return env && *env ? env : TAMBERLO_VECTORS_PATH;
}

TEST(Replay, ModelVectorsBitForBit) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    std::string error;
    const std::vector<Vector> vectors = readVectors(vectorPath(), error);
    ASSERT_FALSE(vectors.empty()) << error;

    const FunctionDescriptor *descriptors[std::size(functions)];
    for (const FnInfo &f : functions) {
        descriptors[int(f.fn)] = plugin().find(f.name);
        ASSERT_NE(descriptors[int(f.fn)], nullptr) << f.name;
    }

    useHostDefaults();
    std::size_t calls = 0, mismatches = 0;
    int mode = -1;
    for (const Vector &v : vectors) {
        ASSERT_LT(v.fn, std::size(functions));
        ASSERT_LT(v.mode, std::size(roundingModes));
        if (v.mode != mode) {
            mode = v.mode;
            std::fesetround(roundingModes[mode].fe);
        }
        const double got = call(descriptors[v.fn], v.x, v.y);
        ++calls;
        if (!sameResult(got, v.expected) && ++mismatches <= 20) {
            std::fesetround(FE_TONEAREST);
            ADD_FAILURE() << functions[v.fn].name << "(" << v.x << ", " << v.y << ") under "
                          << roundingModes[v.mode].name << " gave 0x" << std::hex << bits(got)
                          << ", model 0x" << bits(v.expected) << std::dec;
            std::fesetround(roundingModes[mode].fe);
        }
    }
    std::fesetround(FE_TONEAREST);
    std::cout << "replayed " << calls << " calls, " << mismatches << " mismatches\n";
    RecordProperty("calls", std::to_string(calls));
    RecordProperty("mismatches", std::to_string(mismatches));
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GE(calls, 1000000u);
}

}  // namespace
}  // namespace tamberlo::test
