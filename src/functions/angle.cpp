// atan2(y, x), correctly rounded in the caller's rounding mode, computed here
// without the C library.
//
// The rounding mode is never read. Each stage computes an approximation A of
// the angle with a proven error bound E and asks in which cell of the grid
// of doubles and midpoints the interval [A - E, A + E] lies: the cells are
// the open intervals on which every rounding mode gives one answer (round to
// nearest changes only at a midpoint, the directed modes only at a double).
// If the interval lies in one cell, the angle does too, and fromCell() hands
// back a value inside that cell as hi + lo, so that the one floating-point
// addition hi + lo rounds exactly as the angle would in whatever mode is in
// force. The angle of a point with rational coordinates is transcendental
// (and so is pi/2 or pi minus it), so it never lies on the grid, and a
// precise enough stage always decides.
//
// Stage 1 (below) has |A - angle| < 2^-69 of the angle's scale and decides
// all but about one point in ten thousand. Stage 2 (angle_precise.cpp)
// works in exact multi-word integer arithmetic with 256, then 512, then 1024
// bits.
#include "angle.hpp"

#include <bit>
#include <cstdint>

#include "angle_tables.hpp"
#include "fixed.hpp"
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

Octant octantOf(double y, double x) {
    const uint64_t by = std::bit_cast<uint64_t>(y), bx = std::bit_cast<uint64_t>(x);
    const uint64_t ay = by & ~(uint64_t(1) << 63), ax = bx & ~(uint64_t(1) << 63);
    const bool swap = ay > ax, xNegative = bx >> 63;
    const fixed::Parts n = fixed::decompose(swap ? ax : ay);
    const fixed::Parts d = fixed::decompose(swap ? ay : ax);
    return {n.significand, d.significand, n.exponent - d.exponent,
            swap ? 1 : (xNegative ? 2 : 0), swap != xNegative, bool(by >> 63)};
}

int nearestStep(const Octant &o, int k) {
    if (o.delta < -k - 2) return 0;
    const double ratio = fixed::makeDouble(o.n, 0) / fixed::makeDouble(o.d, 0);  // n/d
    // z 2^k + 1/2 lies in [1/2, 2^k + 1); its integer part from the bits.
    const uint64_t b = std::bit_cast<uint64_t>(ratio * fixed::twoTo(o.delta + k) + 0.5);
    const int e = int(b >> 52) - 1023;
    return int((((b << 12) >> 12) | (uint64_t(1) << 52)) >> (52 - e));
}

namespace {

constexpr uint64_t signBit = uint64_t(1) << 63;
constexpr uint64_t infinityBits = uint64_t(0x7FF) << 52;

// The decision on a 128-bit approximation S * 2^frame (S > 0) whose error
// is below 2^errorBits units, a grid step at least twice as large: it fails
// when [S - error, S + error] meets the grid.
bool decide(u128 s, int errorBits, int frame, bool negative, double &out) {
    const int top = fixed::topBit(s);
    const int step = top - 53;  // the grid step is 2^step units
    const u128 error = u128(1) << errorBits;
    // S's place within its cell, at least `error` from both ends.
    const u128 place = s & ((u128(1) << step) - 1);
    if (place - error >= (u128(1) << step) - error - error) return false;
    out = fromCell(fixed::low64(s >> step), top + frame, negative);
    return true;
}

u128 fixedConstant(int entry) {
    return (u128(fastArctangent[entry].hi) << 64) + fastArctangent[entry].lo;
}

// A constant angle k (pi, pi/2, pi/4, 3pi/4) with the sign of y, rounded in
// the caller's mode. The table holds k to 2^-125; k lies far further than
// that from the grid, so the decision cannot fail.
double constantAngle(u128 k, bool negative) {
    double out = 0;
    decide(k, 1, -124, negative, out);
    return out;
}

// Zeros, infinities and NaNs, with the values IEEE 754 gives atan2.
[[gnu::cold, gnu::noinline]] double specialAngle(double y, double x) {
    const uint64_t by = std::bit_cast<uint64_t>(y), bx = std::bit_cast<uint64_t>(x);
    const uint64_t ay = by & ~signBit, ax = bx & ~signBit;
    const bool negative = by >> 63, xNegative = bx >> 63;
    if (ay > infinityBits || ax > infinityBits) return x + y;  // a NaN
    const u128 pi = fixedConstant(fastEntries + piEntry);
    const u128 halfPi = fixedConstant(fastEntries + halfPiEntry);
    const u128 quarterPi = fixedConstant(fastEntries);
    if (ay == 0)  // +-0 toward x > 0 or +0, +-pi toward x < 0 or -0
        return xNegative ? constantAngle(pi, negative) : y;
    if (ay == infinityBits) {
        if (ax != infinityBits) return constantAngle(halfPi, negative);
        return constantAngle(xNegative ? pi - quarterPi : quarterPi, negative);
    }
    if (ax == 0) return constantAngle(halfPi, negative);
    // y finite and nonzero, x infinite.
    return xNegative ? constantAngle(pi, negative) : (negative ? -0.0 : 0.0);
}

// The odd terms of the arctangent series: atan(t) = t - t^3/3 + t^5/5 - t^7/7
// + ..., to within t^9/9, rounded to nearest.
constexpr double minusThird = -0x1.5555555555555p-2;
constexpr double fifth = 0x1.999999999999ap-3;
constexpr double minusSeventh = -0x1.2492492492492p-3;

}  // namespace

// Stage 1.
//
// Reduction: with n = min(|x|, |y|) and d = max, z = n/d lies in (0, 1] and
// the angle is a multiple of pi/2 plus or minus atan(z), negated when y < 0.
// For z >= 2^-9, i = round(256 z) and the point is turned exactly, in
// integers, by the angle atan(i/256) of the table:
//     Y = 256 n - i d,  X = 256 d + i n,  atan(z) = atan(i/256) + atan(T),
// with T = Y/X and |T| <= 2^-9. Below, T = z itself (i = 0).
//
// T = th + tl: th is Y/X in floating point (within 5.01 * 2^-52 relative,
// in every rounding mode: X as a sum of two rounded terms, Y rounded, a
// reciprocal and a product, each within 2^-52), the remainder Y - th X is
// exact in 128-bit integers, and tl = remainder / X within 2^-99 |T|.
//
// atan(T) = th + w, w = tl + p(th) - th^2 tl, p(t) = -t^3/3 + t^5/5 - t^7/7.
// Its errors, relative to |T|:
//   - the series cut after t^7: below T^8/9 <= 2^-75.1;
//   - p(th) in floating point: eight operations in any mode, each within
//     2^-52, and the constants within 2^-53: within 4.6 * 2^-52 of p(th),
//     and |p(th)| <= 1.01 T^2/3 <= 2^-19.5, so below 2^-69.4;
//   - p(th) - th^2 tl against p(T): the neglected terms of the Taylor
//     expansion about th are below 2^-80;
//   - tl: below 2^-99;
//   - the two additions of w: |w| <= 2^-19.4, so below 2^-70.4.
// In all below 2^-68.8 |T|. The terms are then summed exactly in 128-bit
// fixed point, each truncated by less than one unit: with 124 fraction bits
// (angles of a multiple of pi/2, or z >= 2^-9, |T| <= 2^-9) the error stays
// below 2^-68.8 * 2^-9 * 2^124 + 4 < 2^47 units; for small angles (z < 2^-9,
// nothing added) the frame follows T, 122 bits below T's exponent, and the
// error stays below 2^-67.8 * 2^122 + 2 < 2^55 units. The grid step is at
// least 2^61 units in the first frame and 2^67 in the second.
double arctangent2(double y, double x) {
    const uint64_t by = std::bit_cast<uint64_t>(y), bx = std::bit_cast<uint64_t>(x);
    const uint64_t ay = by & ~signBit, ax = bx & ~signBit;
    if (ay - 1 >= infinityBits - 1 || ax - 1 >= infinityBits - 1) [[unlikely]]
        return specialAngle(y, x);  // a zero, an infinity or a NaN

    const Octant o = octantOf(y, x);
    const int i = nearestStep(o, 8);

    // T = Y / X * 2^scale, Y a magnitude with the sign negativeT.
    u128 bigX;
    uint64_t magnitudeY;
    double roughX;
    bool negativeT = false;
    int scale = 0;
    if (i != 0) [[likely]] {
        const uint64_t turned = o.d << -o.delta;  // d * 2^-delta < 2^63
        const uint64_t a = o.n << 8, b = uint64_t(i) * turned;
        negativeT = b > a;
        magnitudeY = negativeT ? b - a : a - b;
        bigX = (u128(turned) << 8) + uint64_t(i) * o.n;
        roughX = double(int64_t(turned)) * 256 + double(int64_t(uint64_t(i) * o.n));
    } else {
        bigX = o.d;
        magnitudeY = o.n;
        roughX = fixed::makeDouble(o.d, 0);
        scale = o.delta;
    }

    double th = 0, w = 0;
    int thShift = 0;       // th = significand * 2^-thShift
    uint64_t thSignificand = 0;
    const double reciprocal = 1 / roughX;
    if (magnitudeY != 0) [[likely]] {
        th = double(int64_t(magnitudeY)) * reciprocal;
        const fixed::Parts t = fixed::decompose(std::bit_cast<uint64_t>(th));
        thSignificand = t.significand;
        thShift = -t.exponent;
        // Y 2^k - th's significand X: exact modulo 2^128, below 2^77.
        const u128 rem = (u128(magnitudeY) << thShift) - bigX * thSignificand;
        double tl = 0;
        if (rem != 0) {
            const bool below = fixed::isNegative(rem);
            tl = fixed::toDouble(below ? -rem : rem, t.exponent) * reciprocal;
            if (below) tl = -tl;
        }
        // th 2^scale squared; far below 2^-100 the series adds nothing.
        const double ts = scale >= -100 ? th * fixed::twoTo(scale) : 0;
        const double q = ts * ts, q2 = q * q;
        const double p = (th * q) * ((minusThird + q * fifth) + q2 * minusSeventh);
        w = tl + (p - q * tl);
        if (negativeT) w = -w;
    }

    const bool relative = o.quarterTurns == 0 && i == 0;
    const int shift = relative ? 122 : 124 + scale;
    u128 s = fixed::scaled(thSignificand, shift - thShift);
    if (negativeT) s = -s;
    s = s + fixed::toFixed(w, shift);
    if (!relative) {
        s = s + fixedConstant(i);
        if (o.subtract) s = -s;
        if (o.quarterTurns != 0)
            s = s + fixedConstant(fastEntries + (o.quarterTurns == 1 ? halfPiEntry : piEntry));
    }

    double out;
    if (decide(s, relative ? 55 : 47, relative ? scale - 122 : -124, o.negative, out)) [[likely]] {
        pathTaken(Path::fast);
        return out;
    }
    return preciseArctangent2(o);
}

}  // namespace tamberlo::angle
