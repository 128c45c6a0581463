// The 128-bit level's error bound, measured: the approximation that
// accurateArctangent2 decides on, rebuilt from the level's own helpers (this
// file includes angle_accurate.cpp to reach them), against MPFR.
//
// The written proof (proofs/accurate.md) bounds its error by 8.2 units of
// 2^-124 for a small angle in its own frame (units of 2^(delta - 124)), 4.3
// for a turned point and 8.2 2^s + 4 units of 2^-188 (9.1 for s < 0) for a
// small angle beside pi/2 or pi (s = 64 + delta); the decision allows 16,
// 16 2^s + 8 and 16. The level has one width, so the test measures it there,
// on hard points and on each case, checks that the rebuilt value decides as
// the level does, and fails above the proven bound.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "functions/angle_accurate.cpp"
#include "angle_error.hpp"
#include "hard_angles.hpp"
#include "inputs.hpp"

namespace tamberlo::angle {
namespace {

enum Kind { ownFrame, turnedPoint, besideAxis };

// The value accurateArctangent2 decides on, by the same steps: a in units of
// 2^-188 (times 2^delta in a small angle's own frame); false where the level
// gives up before deciding.
struct Rebuilt {
    Wide a{{0, 0}, 0};
    Kind kind = ownFrame;
    int s = 0;
};

bool rebuild(const Octant &o, Rebuilt &r) {
    const bool relative = o.quarterTurns == 0 && o.delta <= -5;
    Wide &a = r.a;
    if (o.delta <= -5) {
        Word v, arc;
        if (!quotient(o.n, o.d, v)) return false;
        const Word u = shiftRight(multiply(v, v), -2 * o.delta);
        if (!series(v, u, arc)) return false;
        if (relative) {
            a = {arc, 0};
            r.kind = ownFrame;
        } else {
            const int s = 64 + o.delta;
            a = {shiftRight(arc, 64 - s), s >= 0 ? arc.lo << s : shiftRight(arc, -s).lo};
            r.kind = besideAxis;
            r.s = s;
        }
    } else {
        const uint64_t i = uint64_t(nearestStep(o, 6));
        const uint64_t turned = o.d << -o.delta;
        const uint64_t x = (turned << 6) + i * o.n, a64 = o.n << 6, b = i * turned;
        Word t, arc;
        if (!quotient(b > a64 ? b - a64 : a64 - b, x, t)) return false;
        if (!series(t, multiply(t, t), arc)) return false;
        a = {b > a64 ? fineEntry(int(i)) - arc : fineEntry(int(i)) + arc, 0};
        r.kind = turnedPoint;
    }
    if (o.quarterTurns != 0) {
        const uint32_t *t = preciseArctangent[preciseEntries];
        const uint64_t below = (uint64_t(t[4]) << 60) | ((((uint64_t(t[5]) << 32) | t[6])) >> 4);
        const int k = o.quarterTurns;
        const Wide c{shiftLeft(tableEntry(preciseEntries), k) + Word{0, below >> (64 - k)}, below << k};
        a = o.subtract ? c - a : c + a;
    }
    return true;
}

// |a - angle| in units of 2^-188 (of 2^(delta - 188) in a small angle's own frame).
double measuredError(const Octant &o, const Rebuilt &r) {
    const uint32_t limbs[6] = {uint32_t(r.a.high.hi >> 32), uint32_t(r.a.high.hi), uint32_t(r.a.high.lo >> 32),
                               uint32_t(r.a.high.lo),       uint32_t(r.a.low >> 32), uint32_t(r.a.low)};
    return test::fixedPointError(o, limbs, 6, r.kind == ownFrame, 188, 400);
}

// The decision on the rebuilt value, as the level takes it.
bool decide(const Octant &o, const Rebuilt &r, double &out) {
    const Wide allowed = r.kind != besideAxis ? Wide{{0, 16}, 0}
                                              : Wide{{0, 0}, r.s >= 0 ? (uint64_t(16) << r.s) + 8 : 16};
    const int top = bitLength(r.a.high) - 1, step = top - cellBits;
    const Word cell = shiftRight(r.a.high, step);
    if (!(shiftRight((r.a - allowed).high, step) == cell) || !(shiftRight((r.a + allowed).high, step) == cell))
        return false;
    out = fromCell(cell.lo, top + (r.kind == ownFrame ? o.delta - fraction : -fraction), o.negative);
    return true;
}

// The proven bound and the decision's allowance, in the same units
// (proofs/accurate.md).
double provenBound(const Rebuilt &r) {
    switch (r.kind) {
    case ownFrame: return 8.2 * 0x1p64;
    case turnedPoint: return 4.3 * 0x1p64;
    default: return r.s >= 0 ? 8.2 * std::ldexp(1, r.s) + 4 : 9.1;
    }
}
double allowance(const Rebuilt &r) {
    if (r.kind != besideAxis) return 16 * 0x1p64;
    return r.s >= 0 ? 16 * std::ldexp(1, r.s) + 8 : 16;
}

}  // namespace
}  // namespace tamberlo::angle

namespace tamberlo::test {
namespace {

using angle::Octant;

std::vector<Octant> points() {
    std::vector<Octant> out;
    auto put = [&](double x, double y) {
        if (std::isfinite(x) && std::isfinite(y) && x != 0 && y != 0) out.push_back(angle::octantOf(y, x));
    };
    hardAngleInputs(9200, 1500, true, put);
    hardAngleInputs(9201, 1500, false, put);
    hardAngleInputsAt(9202, 500, 64, put);
    octantKindInputs(9203, 3000, 90, put);
    return out;
}

TEST(AccurateBound, MeasuredErrorWithinTheProvenBound) {
    const std::vector<Octant> all = points();
    int counts[3] = {}, shiftedDown = 0, decided = 0, mismatches = 0;
    double worst[3] = {}, worstAllowed = 0;
    for (const Octant &o : all) {
        if (o.quarterTurns == 0 && o.delta <= -60) continue;  // decided exactly before this level
        angle::Rebuilt r;
        double theirs = 0;
        const bool levelDecides = angle::accurateArctangent2(o, theirs);
        if (!angle::rebuild(o, r)) {
            EXPECT_FALSE(levelDecides) << "the level decided where the rebuilt steps gave up";
            continue;
        }
        ++counts[r.kind];
        if (r.kind == angle::besideAxis && r.s < 0) ++shiftedDown;
        const double e = angle::measuredError(o, r), proven = angle::provenBound(r);
        if (e > proven)
            ADD_FAILURE() << "error " << e << " above the proven " << proven << ", octant n " << o.n << " d " << o.d
                          << " delta " << o.delta << " turns " << o.quarterTurns;
        worst[r.kind] = std::max(worst[r.kind], e / proven);
        worstAllowed = std::max(worstAllowed, e / angle::allowance(r));
        // The rebuilt value decides as the level does: its cell, when a - the
        // allowance and a + it share it, rounded by fromCell, is the level's
        // answer, and where they do not the level hands the point on.
        double mine = 0;
        const bool rebuiltDecides = angle::decide(o, r, mine);
        if (rebuiltDecides != levelDecides ||
            (levelDecides && std::bit_cast<uint64_t>(mine) != std::bit_cast<uint64_t>(theirs)))
            ++mismatches;
        decided += levelDecides;
    }
    std::printf("%10s %8s %12s\n", "case", "points", "max/proven");
    const char *names[3] = {"own frame", "turned", "beside"};
    for (int k = 0; k < 3; ++k) std::printf("%10s %8d %12.3f\n", names[k], counts[k], worst[k]);
    std::printf("decided by the level: %d; worst error against the allowance: %.3f\n", decided, worstAllowed);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(counts[k], 200) << names[k];
        EXPECT_LT(worst[k], 1.0) << names[k];
    }
    EXPECT_GT(shiftedDown, 20) << "small angles beside pi/2 or pi moved down (s < 0)";
    EXPECT_GT(decided, 1000);
    EXPECT_EQ(mismatches, 0) << "the rebuilt value does not decide as the level does";
}

}  // namespace
}  // namespace tamberlo::test
