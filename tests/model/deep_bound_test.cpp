// The 192-bit level's error bound, measured: the approximation that
// deepArctangent2 decides on (deepApproximation; this file includes
// angle_deep.cpp to reach it), against MPFR.
//
// Its comment states, and proofs/deep.py proves in Gappa, that a lies within
// 8 units of 2^-188 of the angle for a small angle in its own frame (units
// of 2^(delta - 188)), 8 for a turned point and 6 for a small angle beside
// pi/2 or pi; the decision allows 16. The test measures the error on hard
// points, the deep hard angles and each kind of octant, and fails above the
// stated bound, or if the level decides where its approximation gave up.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "functions/angle_deep.cpp"
#include "angle_error.hpp"
#include "hard_angles.hpp"

namespace tamberlo::angle {
namespace {

enum Kind { ownFrame, turnedPoint, besideAxis };

Kind kindOf(const Octant &o) {
    if (o.delta > -5) return turnedPoint;
    return o.quarterTurns == 0 ? ownFrame : besideAxis;
}

// |a - angle| in units of 2^-188 (of 2^(delta - 188) in a small angle's own frame).
double measuredError(const Octant &o, const Triple &t) {
    const uint32_t limbs[6] = {uint32_t(t.hi >> 32), uint32_t(t.hi),  uint32_t(t.mid >> 32),
                               uint32_t(t.mid),      uint32_t(t.lo >> 32), uint32_t(t.lo)};
    return test::fixedPointError(o, limbs, 6, kindOf(o) == ownFrame, 188, 500);
}

}  // namespace
}  // namespace tamberlo::angle

namespace tamberlo::test {
namespace {

TEST(DeepBound, MeasuredErrorWithinTheStatedBound) {
    std::vector<angle::Octant> all;
    auto put = [&](double x, double y) {
        if (std::isfinite(x) && std::isfinite(y) && x != 0 && y != 0) all.push_back(angle::octantOf(y, x));
    };
    hardAngleInputs(9300, 1500, true, put);
    hardAngleInputs(9301, 1500, false, put);
    deepAngles(true, put);
    deepAngles(false, put);
    octantKindInputs(9303, 3000, 90, put);
    constexpr double stated[3] = {8, 8, 6};
    const char *names[3] = {"own frame", "turned", "beside"};
    int counts[3] = {}, decided = 0, fromCarry = 0;
    double worst[3] = {};
    for (const angle::Octant &o : all) {
        if (o.quarterTurns == 0 && o.delta <= -60) continue;  // decided exactly before the levels
        angle::Triple a;
        double out;
        const bool levelDecides = angle::deepArctangent2(o, out);
        if (!angle::deepApproximation(o, a)) {
            EXPECT_FALSE(levelDecides) << "the level decided where its approximation gave up";
            continue;
        }
        const angle::Kind k = angle::kindOf(o);
        ++counts[k];
        decided += levelDecides;
        // And with the quotient gone on from the 128-bit level's, as stage 2 runs it.
        angle::Quotient124 carry;
        angle::Triple carried = a;
        angle::accurateArctangent2(o, out, &carry);
        if (carry.valid) {
            ++fromCarry;
            EXPECT_TRUE(angle::deepApproximation(o, carried, &carry));
        }
        for (const double e : {angle::measuredError(o, a), angle::measuredError(o, carried)}) {
            if (e > stated[k])
                ADD_FAILURE() << names[k] << ": error " << e << " above " << stated[k] << ", octant n " << o.n
                              << " d " << o.d << " delta " << o.delta << " turns " << o.quarterTurns;
            worst[k] = std::max(worst[k], e);
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::printf("%10s %6d points, worst error %.3f units (stated %g)\n", names[k], counts[k], worst[k], stated[k]);
        EXPECT_GT(counts[k], 200) << names[k];
    }
    EXPECT_GT(decided, 5000);
    EXPECT_GT(fromCarry, 5000);
}

}  // namespace
}  // namespace tamberlo::test
