// The angle's everyday path on 32-bit x86 (angle.cpp, everydayInto: both
// coordinates in [2^-511, 2^513), exponent fields at most 7 apart) against
// the path every other point takes: atan2(y 2^k, x 2^k) = atan2(y, x), and
// the point scaled so that its larger coordinate lies near 2^600 has left the
// window, so each pair compares the two paths bit for bit. The points: the
// window's edges, the fields 7, 8 and 9 apart (i = 1 beside z = 2^-8, with
// n close to d), significands that differ in their low 8 bits (the split of
// d) and everyday decimals; in every rounding mode, on the DLL at each x87
// precision and with flush-to-zero and denormals-are-zero on too. Elsewhere
// both paths are the same code, and the test checks the invariance alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "model/inputs.hpp"
#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

struct Pair {
    double x, y;
};

double significand(Random &r) { return 1 + double(r.next() >> 12) * 0x1p-52; }
double sign(Random &r, double v) { return r.coin() ? -v : v; }

std::vector<Pair> windowPoints() {
    Random r(24);
    std::vector<Pair> points;
    // The window's edges and just past them, with the other coordinate up to
    // 9 fields away.
    for (const int e : {-513, -512, -511, -510, 510, 511, 512, 513})
        for (int k = 0; k < 60; ++k) {
            const int other = e - int(r.below(10));
            points.push_back({sign(r, std::ldexp(significand(r), e)), sign(r, std::ldexp(significand(r), other))});
        }
    // The fields 7, 8 and 9 apart: z near 2^-8 (i = 0 or 1), n close to d,
    // and significands equal but for their low 8 bits.
    for (const int apart : {7, 8, 9})
        for (int k = 0; k < 300; ++k) {
            const double d = significand(r);
            double n = significand(r);
            if (k % 3 == 1) n = std::nextafter(d, double(r.below(3)));  // a neighbour of d
            if (k % 3 == 2) n = d + double(int64_t(r.below(512)) - 256) * 0x1p-52;
            const int e = int(r.below(41)) - 20;
            points.push_back({sign(r, std::ldexp(d, e)), sign(r, std::ldexp(n < 1 ? 1 : n, e - apart))});
        }
    for (int k = 0; k < 3000; ++k)  // everyday decimals
        points.push_back({double(int64_t(r.below(200001)) - 100000) / 100,
                          double(int64_t(r.below(200001)) - 100000) / 100});
    for (Pair &p : points)
        if (r.coin()) std::swap(p.x, p.y);
    return points;
}

// The same point with its larger coordinate near 2^600, out of the window.
Pair scaledOut(const Pair &p) {
    const int e = std::max(std::ilogb(p.x), std::ilogb(p.y));
    return {std::ldexp(p.x, 600 - e), std::ldexp(p.y, 600 - e)};
}

TEST(AngleWindow, EverydayPathGivesTheOtherPathsBits) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const FunctionDescriptor *angle = plugin().find("KEX_PolarTheta");
    ASSERT_NE(angle, nullptr);
    const std::vector<Pair> points = windowPoints();
    useHostDefaults();
    std::size_t calls = 0, mismatches = 0;
    const auto compare = [&](const char *mode, const char *setting) {
        for (const Pair &p : points) {
            const Pair q = scaledOut(p);
            const double a = call(angle, p.x, p.y), b = call(angle, q.x, q.y);
            calls += 2;
            if (!sameResult(a, b) && ++mismatches <= 10)
                ADD_FAILURE() << "KEX_PolarTheta(" << p.x << ", " << p.y << ") " << mode << ", " << setting
                              << ": 0x" << std::hex << bits(a) << ", scaled by 2^" << std::dec
                              << std::ilogb(q.x / p.x) << ": 0x" << std::hex << bits(b) << std::dec;
        }
    };
    for (const RoundingMode &m : roundingModes) {
        ScopedRounding rounding(m.fe);
        for (const X87Precision &precision : x87Precisions) {
            if (!x87PrecisionReachesRoutines && precision.bits != 53) continue;
            ScopedX87Precision x87(precision.bits);
            compare(m.name, precision.name);
        }
        ScopedUnusualControl unusual;  // 24 bits, flush-to-zero and denormals-are-zero
        compare(m.name, "unusual control");
    }
    std::cout << points.size() << " points, " << calls << " calls, " << mismatches << " mismatches\n";
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace tamberlo::test
