// Stage 2's error bound, measured: each level's fixed-point approximation at
// its own width and at reduced ones, against MPFR, in units of its last bit.
//
// The written proof (proofs/stage2.md) bounds the error by 1.21 J + 6.4
// units for J series terms (1.21 J + 2.1 for a small angle in its own frame),
// below the comment's 2.7 J + 12 and the decision's allowance 4 J + 20.
// This test rebuilds the approximation that `attempt` decides on from the
// stage's own helpers (this file includes angle_precise.cpp to reach them),
// checks that it lands in the cell `attempt` chose, and measures its error
// at every width from 3 to 9 limbs and at 17 and 33, on hard points, small
// angles with and without pi/2 or pi, and turned points.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "functions/angle_precise.cpp"
#include "angle_error.hpp"
#include "hard_angles.hpp"
#include "inputs.hpp"
#include "../support/fpenv.hpp"

namespace tamberlo::angle {
namespace {

// The value `attempt` decides on, by the same steps.
struct Approximation {
    Big a;
    int terms = 0;
    bool relative = false;
};

Approximation approximate(const Octant &o, int w) {
    Approximation r;
    r.relative = o.quarterTurns == 0 && o.delta <= -5;
    Big &a = r.a;
    if (o.delta <= -5) {
        const Big v = ratio(o.n, o.d, w);
        Big u = multiply(v, v, w);
        shiftRight(u, -2 * o.delta > 32 * w ? 32 * w : -2 * o.delta, w);
        a = oddSeries(v, u, w, r.terms);
        if (!r.relative) shiftRight(a, -o.delta > 32 * w ? 32 * w : -o.delta, w);
    } else {
        const uint64_t i = uint64_t(nearestStep(o, 3));
        const uint64_t turned = o.d << -o.delta;
        const uint64_t x = (turned << 3) + i * o.n, a8 = o.n << 3, b = i * turned;
        const Big t = ratio(b > a8 ? b - a8 : a8 - b, x, w);
        const Big arc = oddSeries(t, multiply(t, t, w), w, r.terms);
        a = tableEntry(int(i), w);
        if (b > a8)
            subtract(a, arc, w);
        else
            add(a, arc, w);
    }
    if (o.quarterTurns != 0) {
        Big c = tableEntry(preciseEntries, w);
        for (int k = 0; k < o.quarterTurns; ++k) add(c, c, w);
        if (o.subtract)
            subtract(c, a, w);
        else
            add(c, a, w);
        a = c;
    }
    return r;
}

}  // namespace
}  // namespace tamberlo::angle

namespace tamberlo::test {
namespace {

using angle::Octant;

// The proven bound in units of 2^-F (proofs/stage2.md).
double provenBound(int terms, bool relative) { return relative ? 1.21 * terms + 2.1 : 1.21 * terms + 6.4; }

// The error of the approximation, in units of its last bit: |a - exact 2^F|.
double measuredError(const Octant &o, const angle::Approximation &r, int w) {
    uint32_t limbs[angle::maxLimbs];
    for (int k = 0; k < w; ++k) limbs[k] = r.a.limb[w - 1 - k];
    return test::fixedPointError(o, limbs, w, r.relative, 32 * (w - 1), 32 * w + 96);
}

std::vector<Octant> points() {
    std::vector<Octant> out;
    auto put = [&](double x, double y) {
        if (std::isfinite(x) && std::isfinite(y) && x != 0 && y != 0) out.push_back(angle::octantOf(y, x));
    };
    hardAngleInputs(9100, 600, true, put);
    hardAngleInputs(9101, 600, false, put);
    octantKindInputs(9102, 1200, 70, put);
    return out;
}

TEST(Stage2Bound, MeasuredErrorWithinTheProvenBoundAtEveryWidth) {
    const std::vector<Octant> all = points();
    // Which kinds the points cover, so that none goes untested.
    int relative = 0, shifted = 0, turned = 0;
    for (const Octant &o : all) {
        if (o.delta <= -5) {
            (o.quarterTurns == 0 ? relative : shifted)++;
        } else {
            turned++;
        }
    }
    EXPECT_GT(relative, 100);
    EXPECT_GT(shifted, 100);
    EXPECT_GT(turned, 100);

    const int widths[] = {3, 4, 5, 6, 7, 8, 9, 17, 33};  // 64 to 1024 fraction bits
    std::printf("%6s %8s %7s %12s %12s %12s\n", "limbs", "points", "terms", "max error", "max/proven",
                "max/allowed");
    for (int w : widths) {
        double worstProven = 0, worstAllowed = 0, worst = 0;
        int maxTerms = 0, cellMismatches = 0, cellsCompared = 0;
        const std::size_t count = all.size();
        for (std::size_t k = 0; k < count; ++k) {
            const Octant &o = all[k];
            const angle::Approximation r = angle::approximate(o, w);
            const double e = measuredError(o, r, w);
            const double proven = provenBound(r.terms, r.relative), allowed = 4.0 * r.terms + 20;
            if (e > proven)
                ADD_FAILURE() << "w " << w << ": error " << e << " units above the proven " << proven
                              << " (" << r.terms << " terms), octant n " << o.n << " d " << o.d
                              << " delta " << o.delta << " turns " << o.quarterTurns;
            worst = std::max(worst, e);
            worstProven = std::max(worstProven, e / proven);
            worstAllowed = std::max(worstAllowed, e / allowed);
            maxTerms = std::max(maxTerms, r.terms);
            // The rebuilt value lies in the cell attempt decided on: the same
            // double to nearest and toward zero (which together name the cell).
            // The cell is the 64 bits below a's leading one, which the
            // narrowest widths (no level of the stage) may not hold.
            const int F = 32 * (w - 1), top = angle::topBit(r.a, w);
            if (top < 64) {
                ASSERT_LT(w, 9) << "a level's width too narrow for a cell";
                continue;
            }
            ++cellsCompared;
            const uint64_t cell = angle::bitsFrom(r.a, top - 64, w);
            for (int mode : {FE_TONEAREST, FE_TOWARDZERO}) {
                ScopedRounding scope(mode);
                double mine = angle::fromCell(cell, top + (r.relative ? o.delta - F : -F), o.negative), theirs;
                angle::attempt(o, w, theirs);
                if (std::bit_cast<uint64_t>(mine) != std::bit_cast<uint64_t>(theirs)) ++cellMismatches;
            }
        }
        std::printf("%6d %8zu %7d %12.3f %12.3f %12.3f\n", w, count, maxTerms, worst, worstProven, worstAllowed);
        EXPECT_EQ(cellMismatches, 0) << "the rebuilt approximation is not attempt's, width " << w;
        if (w >= 9) {
            EXPECT_EQ(cellsCompared, int(count)) << "width " << w;
        }
        EXPECT_LT(worstProven, 1.0) << "width " << w;
    }
}

}  // namespace
}  // namespace tamberlo::test
