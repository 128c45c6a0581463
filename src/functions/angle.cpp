// atan2(y, x), correctly rounded in the caller's rounding mode, computed here
// without the C library.
//
// The rounding mode is never read. Both stages compute an approximation of
// the angle with a proven error bound and decide only when the bound shows
// that every point it allows rounds alike in the mode in force; the last
// floating-point operation is then the rounding itself, so it follows the
// caller's mode. The angle of a point with rational coordinates is
// transcendental (and so is pi/2 or pi minus it), so it never lies on the
// grid of doubles and midpoints, and a precise enough stage always decides.
//
// Stage 1 (below): double arithmetic with an exact integer remainder, an
// error below 2^-74 (2^-66 of the angle for small angles), and a two-sided
// rounding test in floating point. Stage 2 (angle_precise.cpp): exact
// multi-word integer arithmetic with 256, then 512, then 1024 bits, and a
// test of the grid cell the interval lies in (fromCell below).
#include "angle.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "angle_tables.hpp"
#include "fixed.hpp"
#include "nan.hpp"
#include "routines.hpp"
#include "wide.hpp"

namespace tamberlo::angle {

using fixed::u128;

double fromCell(uint64_t c, int e, bool negative) {
    // 2c + 1 (55 bits) is the middle of the cell in units of 2^(e - 54):
    // hi takes its upper 53 bits and lo the lower two, 1 or 3, both exact.
    const uint64_t middle = 2 * c + 1;
    double hi = fixed::makeDouble(middle >> 2, 2);
    double lo = (middle & 2) ? 3.0 : 1.0;
    if (negative) {
        hi = -hi;
        lo = -lo;
    }
    // The one rounding to 53 bits, in the caller's mode; hi + lo is never a
    // double nor a midpoint, so it rounds as every point of the cell does.
    wide r = wide(hi) + lo;
    // Scale by 2^(e - 54) in two exact steps: r * 2^-594 stays normal, and
    // the second product is the store into double, the second rounding of a
    // subnormal angle. Below 2^-1080 every angle rounds like 2^-1080 (to 0,
    // or to the least subnormal when rounding away from zero).
    r *= 0x1p-594;
    r *= fixed::twoTo((e < -1080 ? -1080 : e) + 540);
    return store(r);
}

[[gnu::always_inline]] inline Octant reduce(double y, double x) {
    const uint64_t by = std::bit_cast<uint64_t>(y), bx = std::bit_cast<uint64_t>(x);
    const uint64_t ay = by & ~(uint64_t(1) << 63), ax = bx & ~(uint64_t(1) << 63);
    // Arithmetic rather than choices: the octant is random in everyday use
    // and would mispredict as a branch.
    const bool swap = ay > ax, xNegative = bx >> 63;
    const uint64_t exchange = (ay ^ ax) & (uint64_t(0) - swap);
    const fixed::Parts n = fixed::decompose(ay ^ exchange);
    const fixed::Parts d = fixed::decompose(ax ^ exchange);
    return {n.significand, d.significand, n.exponent - d.exponent,
            int(swap) | (int(!swap & xNegative) << 1), swap != xNegative, bool(by >> 63)};
}

[[gnu::always_inline]] inline int step(const Octant &o, int k) {
    if (o.delta < -k - 2) return 0;
    const double ratio = fixed::makeDouble(o.n, 0) / fixed::makeDouble(o.d, 0);  // n/d
    // z 2^k + 1/2 lies in [1/2, 2^k + 1); its integer part from the bits.
    const uint64_t b = std::bit_cast<uint64_t>(ratio * fixed::twoTo(o.delta + k) + 0.5);
    const int e = int(b >> 52) - 1023;
    return int((((b << 12) >> 12) | (uint64_t(1) << 52)) >> (52 - e));
}

Octant octantOf(double y, double x) { return reduce(y, x); }

int nearestStep(const Octant &o, int k) { return step(o, k); }

namespace {

constexpr uint64_t signBit = uint64_t(1) << 63;
constexpr uint64_t infinityBits = uint64_t(0x7FF) << 52;

// A constant angle k with the sign of y, rounded in the caller's mode: the
// table's hi + lo lies within 2^-106 k of k, on the same side of hi (a
// double), and k is far from every midpoint, so hi + lo rounds as k does.
double constantAngle(int entry, bool negative) {
    const DoubleDouble k = fastArctangent[entry];
    return negative ? -k.hi - k.lo : k.hi + k.lo;
}

// Zeros, infinities and NaNs, with the values IEEE 754 gives atan2.
[[gnu::cold, gnu::noinline]] double specialAngle(double y, double x) {
    const uint64_t by = std::bit_cast<uint64_t>(y), bx = std::bit_cast<uint64_t>(x);
    const uint64_t ay = by & ~signBit, ax = bx & ~signBit;
    const bool negative = by >> 63, xNegative = bx >> 63;
    if (ay > infinityBits || ax > infinityBits) return x87NaN(y, x);  // a NaN: nan.hpp
    constexpr int halfPi = fastEntries + halfPiEntry, pi = fastEntries + piEntry;
    if (ay == 0)  // +-0 toward x > 0 or +0, +-pi toward x < 0 or -0
        return xNegative ? constantAngle(pi, negative) : y;
    if (ay == infinityBits) {
        if (ax != infinityBits) return constantAngle(halfPi, negative);
        return constantAngle(xNegative ? fastEntries + threeQuartersPiEntry : fastEntries, negative);
    }
    if (ax == 0) return constantAngle(halfPi, negative);
    // y finite and nonzero, x infinite.
    return xNegative ? constantAngle(pi, negative) : (negative ? -0.0 : 0.0);
}

// r * 2^e for r of about 1 and -2100 < e <= 0, the product the one rounding
// into double (of a subnormal result). Below 2^-1100 every value rounds like
// 2^-1100: to 0, or to the least subnormal when rounding away from zero.
double scaledDown(wide r, int e) {
    if (e < -1000) {
        r *= 0x1p-600;
        e = (e < -1100 ? -1100 : e) + 600;
    }
    return store(r * fixed::twoTo(e));
}

// The odd terms of the arctangent series: atan(t) = t - t^3/3 + t^5/5 - t^7/7
// + t^9/9 - ..., to within t^11/11, rounded to nearest.
constexpr double minusThird = -0x1.5555555555555p-2;
constexpr double fifth = 0x1.999999999999ap-3;
constexpr double minusSeventh = -0x1.2492492492492p-3;
constexpr double ninth = 0x1.c71c71c71c71cp-4;

}  // namespace

// Stage 1.
//
// Reduction: with n = min(|x|, |y|) and d = max, z = n/d lies in (0, 1] and
// the angle is a multiple of pi/2 plus or minus atan(z), negated when y < 0.
// For z >= 2^-8, i = round(128 z) and the point is turned exactly, in
// integers, by the angle atan(i/128) of the table:
//     Y = 128 n - i d,  X = 128 d + i n,  atan(z) = atan(i/128) + atan(T),
// with T = Y/X and |T| <= 2^-8 (2^-8 (1 + 2^-42) where i comes from z in
// floating point). Below, T = z itself (i = 0).
//
// T = th + tl: th is Y/X in floating point (within 4.01 * 2^-52 relative,
// in every rounding mode: X as the sum of 128 d, exact, and i n, rounded,
// the sum rounded, Y rounded and the quotient rounded, each within 2^-52),
// the remainder Y - th X is exact in 128-bit integers, and tl = remainder / X
// within 2^-99 |T|.
//
// atan(T) = th + p(th) + tl (1 - th^2), p(t) = -t^3/3 + t^5/5 - t^7/7 + t^9/9.
// Its errors, relative to |T|:
//   - the series cut after t^9: below T^10/11 <= 2^-83;
//   - p(th) in floating point: eleven operations in any mode, each within
//     2^-52, and the constants within 2^-53: within 5.5 * 2^-52 of p(th),
//     and |p(th)| <= 1.01 T^2/3 <= 2^-17.5, so below 2^-67.0;
//   - p(th) + tl (1 - th^2) against p(T) + tl: the neglected terms of the
//     Taylor expansion about th are below 2^-80;
//   - tl: below 2^-99.
// In all below 2^-66.9 |T|.
//
// The angle is then s + rest + tail, within e of it, and the rounding test
// holds in every mode: v1 and v2, the computed (rest - err) + tail and
// (rest + err) + tail, lie within 2^-51 (|rest| + err + |tail|) of their
// exact values, so once err exceeds e by that much, s + v1 <= angle <=
// s + v2, and the two additions s + v1, s + v2 round to the same double only
// if the angle does, rounding being monotonic. That double is the answer.
//   - Small angles (z < 2^-8, nothing to add): s + rest + tail = th + p +
//     tail in units of 2^delta, e below 2^-66.9 |T|, the additions below
//     2^-68.4 |T|, and err = 2^-65 |th| covers both.
//   - The rest: C +- atan(i/128) +- atan(T) with C = 0, pi/2 or pi, summed
//     by Fast2Sum, whose subtraction is exact in every mode (Sterbenz: the
//     sum stays within a factor two of its larger term), and whose error
//     term is therefore rounded once: within 2^-52 of it, below 2^-103. With
//     the table (2^-104) and the additions of the low parts (below 2^-76.4
//     together, |rest| < 2^-25.4), e stays below 2^-74.5 and the test's own
//     additions below 2^-75.4: err = 2^-73 covers them.
// The test fails, sending the point to stage 2, for about one in 2^11 small
// angles and one in 2^19 others.
namespace {

// T = Y / X as th + tl, both multiplied by `sign` (+-1): th the rounded
// quotient of the rounded Y and X (see above), tl from th's exact remainder.
double highPart(uint64_t magnitudeY, double roughX, double sign) {
    return (sign * double(int64_t(magnitudeY))) / roughX;
}

double lowPart(double th, u128 bigX, uint64_t magnitudeY, double roughX, double sign) {
    if (magnitudeY == 0) [[unlikely]]
        return 0;
    // Y 2^k - th's significand X: exact modulo 2^128 and below 2^77, so that
    // its top 64 of 78 bits are a signed 64-bit word; the 14 bits dropped
    // are below 2^-90 |T| in tl. th is normal.
    const fixed::Parts t = fixed::decompose(std::bit_cast<uint64_t>(th) & ~signBit);
    const u128 rem = (u128(magnitudeY) << -t.exponent) - bigX * t.significand;
    return double(int64_t(fixed::low64(rem >> 14))) * ((sign / roughX) * fixed::twoTo(14 + t.exponent));
}

// p(th) = -th^3/3 + th^5/5 - th^7/7 + th^9/9, with q = (th u)^2 for th in
// units of u.
[[gnu::always_inline]] inline double oddTerms(double th, double q) {
    const double thq = th * q;
    return thq * (minusThird + q * fifth) + (thq * (q * q)) * (minusSeventh + q * ninth);
}

// The rounding test on s + rest + tail, whose answer is the angle's double
// when it holds.
[[gnu::always_inline]] inline bool roundingTest(double s, double rest, double tail, double err,
                                                double &out) {
    out = s + ((rest - err) + tail);
    return out == s + ((rest + err) + tail);
}

constexpr double sign[2] = {1.0, -1.0};

// z >= 2^-8: the turned point, C +- atan(i/128) +- atan(T) summed from the
// largest term down. The signs of the point are random in everyday use, so
// they steer no branch: they are factors of +-1 (exact), folded into the
// reciprocal of X and the table's constants.
[[gnu::always_inline]] inline bool turnedAngle(const Octant &o, int i, double &out) {
    const double termSign = sign[o.negative != o.subtract];  // of atan(z)
    const uint64_t turned = o.d << -o.delta;  // d * 2^-delta < 2^62
    const uint64_t difference = (o.n << 7) - uint64_t(i) * turned;
    const uint64_t mask = uint64_t(int64_t(difference) >> 63);
    const u128 bigX = (u128(turned) << 7) + uint64_t(i) * o.n;
    const double roughX = double(int64_t(turned)) * 128 + double(int64_t(uint64_t(i) * o.n));
    const uint64_t magnitudeY = (difference ^ mask) - mask;
    const double signs = termSign * sign[mask & 1];
    const double th = highPart(magnitudeY, roughX, signs);
    const double q = th * th;
    const double p = oddTerms(th, q);

    // C + atan(i/128), C = 0, pi/2 or pi (the zero entry for C = 0, where
    // the sum is exact and the error term zero), each with its sign.
    static constexpr int multiples[3] = {0, fastEntries + halfPiEntry, fastEntries + piEntry};
    const DoubleDouble c = fastArctangent[multiples[o.quarterTurns]];
    const DoubleDouble a = fastArctangent[i];
    const double ch = c.hi * sign[o.negative], ah = a.hi * termSign;
    const double kh = ch + ah;
    const double kl = c.lo * sign[o.negative] + (a.lo * termSign + (ah - (kh - ch)));
    const double s = kh + th;
    const double rest = (th - (s - kh)) + kl;  // p, the slowest term, joins in the test
    // Most points are decided without tl: its term tl (1 - q) stays below
    // 2^-49.99 |T|, under 1.5 * 2^-50 |th|, which the bound then takes in as
    // well. The rest take the exact remainder: the test fails for about
    // |th| 2^-47.4 / ulp(angle) of the points (4.4% of everyday ones).
    if (roundingTest(s, rest, p, std::fabs(th) * 0x1.8p-50 + 0x1p-73, out)) [[likely]]
        return true;
    // tl arrives last: it joins in one term, tl (1 - q).
    const double tl = lowPart(th, bigX, magnitudeY, roughX, signs);
    return roundingTest(s, rest + p, tl * (1 - q), 0x1p-73, out);
}

// z < 2^-8: T = z = n/d 2^delta, in units of 2^delta where nothing is added
// to it, else added to pi/2 or pi.
[[gnu::noinline]] bool smallAngle(const Octant &o, double &out) {
    const double termSign = sign[o.negative != o.subtract];
    const double roughX = fixed::makeDouble(o.d, 0);
    const double th = highPart(o.n, roughX, termSign);
    const double tl = lowPart(th, o.d, o.n, roughX, termSign);
    // 2^delta; far below 2^-100 the series and the whole of z add nothing.
    const double unit = o.delta >= -100 ? fixed::twoTo(o.delta) : 0;
    const double ts = th * unit;
    const double q = ts * ts;
    const double p = oddTerms(th, q);
    if (o.quarterTurns == 0) {
        if (!roundingTest(th, p, tl * (1 - q), std::fabs(th) * 0x1p-65, out)) return false;
        out = scaledDown(out, o.delta);
        return true;
    }
    const DoubleDouble c = fastArctangent[fastEntries + (o.quarterTurns == 1 ? halfPiEntry : piEntry)];
    const double ch = c.hi * sign[o.negative];
    const double s = ch + ts;
    return roundingTest(s, (ts - (s - ch)) + (c.lo * sign[o.negative] + p * unit),
                        tl * (unit - q * unit), 0x1p-73, out);
}

// i = round(128 z), rounding half up: 0 for z < 2^-8.
[[gnu::always_inline]] inline int nearestTurn(const Octant &o) {
#if defined(__SIZEOF_INT128__)
    // 64-bit targets: exactly, floor((256 n 2^delta + d) / 2d), by one
    // integer division, which there is quicker than the floating-point one
    // and the unpacking of its quotient.
    if (o.delta < -8) return 0;
    return int(((o.n << (8 + o.delta)) + o.d) / (2 * o.d));
#else
    // 32-bit targets, where a 64-bit division is a library call: from n/d
    // in floating point, within 2^-43 of the exact rounding.
    return step(o, 7);
#endif
}

}  // namespace

[[gnu::always_inline]] inline double angleOf(double y, double x) {
    const uint64_t by = std::bit_cast<uint64_t>(y), bx = std::bit_cast<uint64_t>(x);
    const uint64_t ay = by & ~signBit, ax = bx & ~signBit;
    if (ay - 1 >= infinityBits - 1 || ax - 1 >= infinityBits - 1) [[unlikely]]
        return specialAngle(y, x);  // a zero, an infinity or a NaN

    const Octant o = reduce(y, x);
    const int i = nearestTurn(o);
    double out;
    if (i != 0 ? turnedAngle(o, i, out) : smallAngle(o, out)) [[likely]] {
        pathTaken(Path::fast);
        return out;
    }
    return preciseArctangent2(o);
}

double arctangent2(double y, double x) { return angleOf(y, x); }

}  // namespace tamberlo::angle

namespace tamberlo {

// KEX_PolarTheta: atan2(y, x) in radians in [-pi, pi], correctly rounded in
// the caller's mode, with the IEEE 754 values for signed zeros and
// infinities.
TAMBERLO_ROUTINE(polarAngle) {
    *result = angle::angleOf(*args[1], *args[0]);
}

}  // namespace tamberlo
