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
// error below 2^-74.89 (2^-66.9 of the angle for small angles), and a
// two-sided rounding test whose two roundings are the caller's own. Stage 2 (angle_precise.cpp): exact
// multi-word integer arithmetic with 256, then 512, then 1024 bits, and a
// test of the grid cell the interval lies in (fromCell below).
//
// On 32-bit Windows the double steps of this file run in SSE2 (-msse2
// -mfpmath=sse) and the deciding roundings in `wide`, on the x87 under the
// caller's control word; see docs/angle.md.
#if defined(__i386__) && defined(_WIN32)
#  if !defined(__SSE2_MATH__)
#    error "the angle's double steps run in SSE2 on 32-bit Windows (-msse2 -mfpmath=sse)"
#  endif
#  define TAMBERLO_SSE2_STEPS 1
#endif
#include "angle.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "angle_tables.hpp"
#include "fixed.hpp"
#include "nan.hpp"
#include "routines.hpp"
#include "wide.hpp"

namespace tamberlo::angle {

using fixed::u128;

double fromCell(uint64_t c, int e, bool negative) {
    // The middle of the cell, 1 + (2c + 1) 2^-65 in units of 2^e: hi takes
    // the leading one and c's upper 52 bits, lo the lower 12 and the final
    // one (13 bits), both exact.
    double hi = fixed::makeDouble((uint64_t(1) << 52) | (c >> 12), -52);
    double lo = double(int(((c & 0xFFF) << 1) | 1)) * 0x1p-65;
    if (negative) {
        hi = -hi;
        lo = -lo;
    }
    // The one rounding, at the caller's precision and in its mode, on the
    // x87 where `wide` is its register: hi + lo lies inside the cell, on no
    // point of the grid, so it rounds as every point of the cell does.
    wide r = wide(hi) + lo;
    // Scale by 2^e in two exact steps: r * 2^-540 stays normal, and the
    // second product is the store into double, the second rounding of a
    // subnormal angle. Below 2^-1080 every angle rounds like 2^-1080 (to 0,
    // or to the least subnormal when rounding away from zero).
    r *= 0x1p-540;
    r *= fixed::twoTo((e < -1080 ? -1080 : e) + 540);
    return store(r);
}

// The multiple of pi/2 beside the octant's angle: pi/2 for |y| > |x|, pi
// for |y| <= |x| with x < 0, else none.
[[gnu::always_inline]] inline int quarterTurnsOf(bool swap, bool xNegative) {
    return int(swap) | (int(!swap & xNegative) << 1);
}

[[gnu::always_inline]] inline Octant reduce(uint64_t by, uint64_t bx) {
    const uint64_t ay = by & ~(uint64_t(1) << 63), ax = bx & ~(uint64_t(1) << 63);
    // Arithmetic rather than choices: the octant is random in everyday use
    // and would mispredict as a branch.
    const bool swap = ay > ax, xNegative = bx >> 63;
#if defined(__SIZEOF_INT128__)
    // 64-bit targets: the smaller and the larger by conditional moves.
    const fixed::Parts n = fixed::decompose(ay < ax ? ay : ax);
    const fixed::Parts d = fixed::decompose(ay < ax ? ax : ay);
#else
    // 32-bit ones, where a choice of 64-bit words may become a branch.
    const uint64_t exchange = (ay ^ ax) & (uint64_t(0) - swap);
    const fixed::Parts n = fixed::decompose(ay ^ exchange);
    const fixed::Parts d = fixed::decompose(ax ^ exchange);
#endif
    return {n.significand, d.significand, n.exponent - d.exponent,
            quarterTurnsOf(swap, xNegative), swap != xNegative, bool(by >> 63)};
}

// i = round(2^k z) from z in floating point, within one of the exact
// rounding; 0 for delta < -k - 1, where z < 2^-(k+1) and the exact rounding
// is 0 too. (At delta = -k - 2 the rounded steps could give 1 for the one
// ratio n/d = 2 - 2^-52 below 2^-(k+1), whose Y = 2^k n - d 2^(k+2) then
// needs 54 bits; highpart.g takes Y exact.)
[[gnu::always_inline]] inline int step(const Octant &o, int k) {
    if (o.delta < -k - 1) return 0;
    const double ratio = fixed::makeDouble(o.n, 0) / fixed::makeDouble(o.d, 0);  // n/d
    // z 2^k + 1/2 lies in [1/2, 2^k + 1).
    // Its integer part by the truncating conversion, whatever the mode.
    return int(ratio * fixed::twoTo(o.delta + k) + 0.5);
}

Octant octantOf(double y, double x) { return reduce(fixed::bitsOf(y), fixed::bitsOf(x)); }

int nearestStep(const Octant &o, int k) { return step(o, k); }

namespace {

constexpr uint64_t signBit = uint64_t(1) << 63;
constexpr uint64_t infinityBits = uint64_t(0x7FF) << 52;

// A constant angle k with the sign of y, rounded in the caller's mode: the
// table's hi + lo lies within 2^-106 k of k, on the same side of hi (a
// double), and k lies inside an open cell of the 65-bit grid (checked by
// proofs/tables.py), so hi + lo rounds as k does at every precision.
double constantAngle(int entry, bool negative) {
    const DoubleDouble k = fastArctangent[entry];
    return negative ? store(-wide(k.hi) - k.lo) : store(wide(k.hi) + k.lo);
}

// Zeros, infinities and NaNs, with the values IEEE 754 gives atan2.
double specialAngle(double y, double x) {
    const uint64_t by = fixed::bitsOf(y), bx = fixed::bitsOf(x);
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

// The same, written to `out`: the one rare path of its own (specialAngle is
// inlined here), called last.
[[gnu::cold, gnu::noinline]] void specialInto(double y, double x, double &out) { out = specialAngle(y, x); }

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

// Stage 1. docs/angle.md gives the whole budget, machine-checked by
// proofs/stage1.py (proofs/stage1/*.g); u = 2^-52 bounds one rounding,
// relatively, in every mode.
//
// Reduction: with n = min(|x|, |y|) and d = max, z = n/d lies in (0, 1] and
// the angle is a multiple of pi/2 plus or minus atan(z), negated when y < 0.
// For z >= 2^-8, i = round(128 z) and the point is turned exactly, in
// integers, by the angle atan(i/128) of the table:
//     Y = 128 n - i d,  X = 128 d + i n,  atan(z) = atan(i/128) + atan(T),
// with T = Y/X and |T| <= 2^-8 (2^-8 (1 + 2^-42) where i comes from z in
// floating point). Below, T = z itself (i = 0).
//
// T = th + tl: th is Y/X in floating point (within 4.01u of T: X as the sum
// of 128 d, exact, and i n, rounded, the sum rounded, Y exact and the
// quotient rounded; mode by mode within 2^-51 (1 + 2^-51) |T|, whatever the
// signs of Y and X: Y is exact, |Y| <= 2^-delta d (1 + 2^-42) / 2 being a
// multiple of 2^min(7, -delta) (at delta = -8, i = 1 only for n >= d - 1, where
// |128 z - 1| <= 1/2 (1 + 2^-52)); to nearest the three roundings are each
// within u/2; in a directed mode roughX is X rounded once, since i n <
// 2^60 has a unit that divides 2^7 and so 128 d 2^-delta, which makes the
// rounded i n plus 128 d 2^-delta X rounded to a grid finer than X's, and
// the quotient's one rounding, in whichever direction Y's sign turns it,
// adds at most u: (1 + u)/(1 - u) - 1 in all), the remainder
// Y - th X is exact in 128-bit integers,
// and tl = remainder / X within 2^-96.5 |T| (the 14 bits lowPart drops cost
// up to 2^-97 |T|, its roundings, with roughX's error, 2^-99.6 |T|).
//
// atan(T) = th + p(th) + tl (1 - th^2), p(t) = -t^3/3 + t^5/5 - t^7/7 + t^9/9.
// Its errors, relative to |T|:
//   - the series cut after t^9: below T^10/11 <= 2^-83;
//   - p(th) in floating point: eleven operations, each within u, and the
//     constants within u/2: within 5.5u of p(th), and |p(th)| <= 1.01 T^2/3
//     <= 2^-17.5, so below 2^-67.0;
//   - p(th) + tl (1 - th^2) against p(T) + tl: the neglected terms of the
//     Taylor expansion about th are below 2^-80;
//   - tl: below 2^-96.5.
// In all below 2^-66.9 |T|, so below 2^-74.9 for a turned point.
//
// The angle is then s + rest + tail, within e of it, and the rounding test
// holds at every precision and in every mode: v1 and v2, the computed
// (rest - err) + tail and (rest + err) + tail, lie within the test's own
// roundings of their exact values, so once err exceeds e by that much,
// s + v1 <= angle <= s + v2, and the two roundings of s + v1 and s + v2 to
// the caller's precision, then stored, agree only if the angle gives that
// double too (each step is monotonic). That double is the answer.
//   - Turned points: C +- atan(i/128) +- atan(T) with C = 0, pi/2 or pi,
//     summed by Fast2Sum, whose subtraction is exact in every mode
//     (Sterbenz: the sum stays within a factor two of its larger term) and
//     whose error term is rounded once (below 2^-102). With the table
//     (2^-104) and the low parts' sums (kl, rest: below 2^-100 together,
//     |rest| below 2^-49.7), e is below 2^-74.89. The first test's two
//     roundings (results below 2^-25.5, |p| <= 2^-25.58) are below 2^-76.4,
//     the second test's three (rest + p, below 2^-25.5, then err and tl)
//     below 2^-75.9: e + 2^-75.9 = 2^-74.3 < err = 2^-73.
//   - Small angles: see smallAngle.
// The test fails, sending the point to stage 2, for about one in 2^11 small
// angles and one in 2^19 others (at 53 bits).
namespace {

// T = Y / X as th + tl, both multiplied by a sign (+-1, carried by roughX):
// th the rounded quotient of the rounded Y (signed, |Y| < 2^61) and X (see
// above), tl from th's exact remainder.
double highPart(int64_t signedY, double roughX) {
    return fixed::toDouble(signedY) / roughX;
}

// X = 128 d 2^-delta + i n, exact, for the remainder only (the first test
// needs none of it).
[[gnu::always_inline]] inline double lowPart(double th, const Octant &o, int i, uint64_t magnitudeY,
                                             double roughX, double sign) {
    if (magnitudeY == 0) [[unlikely]]
        return 0;
    // Y 2^k - th's significand m times X: exact modulo 2^128 and below 2^77,
    // so that its top 64 of 78 bits are a signed 64-bit word; the 14 bits
    // dropped cost up to 2^14 / (X m) <= 2^-97 |T| in tl (X >= 2^59,
    // m >= 2^52). th is normal.
    const fixed::Parts t = fixed::decompose(fixed::bitsOf(th) & ~signBit);
    const u128 bigX = (u128(o.d << -o.delta) << 7) + uint64_t(i) * o.n;
    const u128 rem = (u128(magnitudeY) << -t.exponent) - bigX * t.significand;
    return fixed::toDouble(int64_t(fixed::low64(rem >> 14))) * ((sign / roughX) * fixed::twoTo(14 + t.exponent));
}

// p(th) = -th^3/3 + th^5/5 - th^7/7 + th^9/9, with q = (th u)^2 for th in
// units of u.
[[gnu::always_inline]] inline double oddTerms(double th, double q) {
    const double thq = th * q;
    return thq * (minusThird + q * fifth) + (thq * (q * q)) * (minusSeventh + q * ninth);
}

// The stored bounds compared as bits: an SSE2 compare would read two
// subnormal angles as zero under denormals-are-zero (and a compare of the
// two widened to `wide` is one the compiler may narrow to that very SSE2
// compare). The two bounds have the angle's sign and are never NaN, so
// equal bits are equal values.
[[gnu::always_inline]] inline bool sameDouble(uint64_t a, double b) {
    return a == fixed::bitsOf(b);
}

// The rounding test on s + rest + tail, whose answer is the angle's double
// when it holds.
[[gnu::always_inline]] inline bool roundingTest(double s, double rest, double tail, double err,
                                                double &out) {
    const wide ws = widen(s), low = ws + ((rest - err) + tail), high = ws + ((rest + err) + tail);
    storeInto(out, low);
    // The same rounding gives the same stored double: on the x87 the two
    // registers compare without a trip through memory (its compare reads
    // every value exactly); only when they differ may the stores still agree.
    if constexpr (nativeWide)
        if (low == high) [[likely]]
            return true;
    return sameDouble(fixed::bitsAt(&out), store(high));
}

// The same for an angle in units of 2^e: each bound rounded, scaled and
// stored before the two are compared.
[[gnu::always_inline]] inline bool roundingTestScaled(double s, double rest, double tail, double err,
                                                      int e, double &out) {
    out = scaledDown(wide(s) + ((rest - err) + tail), e);
    return sameDouble(fixed::bitsOf(out), scaledDown(wide(s) + ((rest + err) + tail), e));
}

constexpr double sign[2] = {1.0, -1.0};

// The octant as three words for the rare paths, which take it (and what
// they need of the common path) in registers and answer last, writing the
// result themselves: the common path keeps nothing across a call, stores
// no octant for one, and jumps to them only once it has missed.
[[gnu::always_inline]] inline uint64_t shapeOf(const Octant &o) {
    return uint64_t(uint32_t(o.delta)) | uint64_t(o.quarterTurns) << 32 | uint64_t(o.subtract) << 34 |
           uint64_t(o.negative) << 35;
}

[[gnu::always_inline]] inline Octant octantFrom(uint64_t n, uint64_t d, uint64_t shape) {
    return {n, d, int32_t(uint32_t(shape)), int(shape >> 32 & 3), bool(shape >> 34 & 1), bool(shape >> 35 & 1)};
}

// The turned points that the first test leaves open: the second test, with
// tl, then stage 2.
[[gnu::cold, gnu::noinline]] void turnedRemainder(uint64_t n, uint64_t d, uint64_t shape, int i, uint64_t difference,
                                                  double th, double roughX, double s, double rest, double p,
                                                  double q, double &out) {
    const Octant o = octantFrom(n, d, shape);
    // tl arrives last: it joins in one term, tl (1 - q).
    const uint64_t mask = uint64_t(int64_t(difference) >> 63);
    const uint64_t magnitudeY = (difference ^ mask) - mask;
    const double tl = lowPart(th, o, i, magnitudeY, roughX, sign[mask & 1]);
    if (roundingTest(s, rest + p, tl * (1 - q), 0x1p-73, out)) {
        pathTaken(Path::fast);
        return;
    }
    out = preciseArctangent2(o);
}

// A significand (below 2^53) as a double, exactly: on 64-bit targets one
// conversion from the integer register, elsewhere built from its fields.
[[gnu::always_inline]] inline double wholeDouble(uint64_t m) {
#if defined(__SIZEOF_INT128__)
    return double(int64_t(m));
#else
    return fixed::makeDouble(m, 0);
#endif
}

// The terms beside th of a turned point's angle, s + rest + p, and q = th^2,
// which the second test takes on.
struct TurnedTerms {
    double s, rest, p, q;
};

// C + atan(i/128) + atan(T), C = 0, pi/2 or pi, from th = T rounded: summed
// from the largest term down, then the first test, whose answer is written
// to `out` when it holds. termSign is the sign of the term atan(z), and
// negative whether y < 0.
[[gnu::always_inline]] inline bool firstTest(double th, int i, double termSign, int quarterTurns, bool negative,
                                             TurnedTerms &t, double &out) {
    const double q = th * th;
    const double p = oddTerms(th, q);

    // C + atan(i/128), C = 0, pi/2 or pi (the zero entry for C = 0, where
    // the sum is exact and the error term zero), each with its sign.
    static constexpr int multiples[3] = {0, fastEntries + halfPiEntry, fastEntries + piEntry};
    const DoubleDouble c = fastArctangent[multiples[quarterTurns]];
    const DoubleDouble a = fastArctangent[i];
    const double ch = c.hi * sign[negative], ah = a.hi * termSign;
    const double kh = ch + ah;
    const double kl = c.lo * sign[negative] + (a.lo * termSign + (ah - (kh - ch)));
    const double s = kh + th;
    const double rest = (th - (s - kh)) + kl;  // p, the slowest term, joins in the test
    t = {s, rest, p, q};
    // Most points are decided without tl: its term tl (1 - q) stays below
    // 2^-50.99 |T| (th within 2^-51 (1 + 2^-51) |T| of T), under 0x1.02p-51 |th|, which
    // the bound then takes in as well (seldom enough at 64 bits, where the
    // second test decides). The rest take the exact remainder: the test
    // fails for about |th| 2^-49.0 / ulp(angle) of the points (1.5% of
    // everyday ones, most of them angles below 1/2).
    return roundingTest(s, rest, p, fixed::magnitude(th) * 0x1.02p-51 + 0x1p-73, out);
}

// z >= 2^-8: the turned point, C +- atan(i/128) +- atan(T) summed from the
// largest term down. The signs of the point are random in everyday use, so
// they steer no branch: they are factors of +-1 (exact), folded into the
// reciprocal of X and the table's constants.
[[gnu::always_inline]] inline void turnedAngle(const Octant &o, int i, double &out) {
    const double termSign = sign[o.negative != o.subtract];  // of atan(z)
    const uint64_t turned = o.d << -o.delta;  // d * 2^-delta < 2^62
    const uint64_t difference = (o.n << 7) - uint64_t(i) * turned;
    // X with the sign of atan(z): both terms multiplied by termSign (exact)
    // before the same two roundings, which the sign only mirrors. Y is
    // converted with its own sign, so that no sign waits on Y or X before the
    // division; th has the sign of termSign Y.
    const double roughX = termSign * fixed::makeDouble(o.d, -o.delta + 7) +
                          double(i) * (termSign * wholeDouble(o.n));
    const double th = highPart(int64_t(difference), roughX);
    TurnedTerms t;
    if (firstTest(th, i, termSign, o.quarterTurns, o.negative, t, out)) [[likely]] {
        pathTaken(Path::fast);
        return;
    }
    turnedRemainder(o.n, o.d, shapeOf(o), i, difference, th, roughX, t.s, t.rest, t.p, t.q, out);
}

// z < 2^-8: T = z = n/d 2^delta, in units of 2^delta where nothing is added
// to it, else added to pi/2 or pi.
// delta < -100 with pi/2 or pi to add: the angle is C +- atan(z) with C =
// pi/2 or pi and 0 < atan(z) < z < 2^-100, and the table's hi + lo lies
// within 2^-104.3 of C. C lies 2^-65.1 (pi/2) and 2^-64.1 (pi) away from
// every point of the 65-bit grid of 64-bit numbers and their midpoints, which
// holds the grids of 24 and 53 bits: the angle, hi + lo and everything
// between them round alike at every precision and in every mode, so one
// rounding of hi + lo (constantAngle) is the answer, with no test.
[[gnu::always_inline]] inline double tinyTurn(const Octant &o) {
    return constantAngle(fastEntries + (o.quarterTurns == 1 ? halfPiEntry : piEntry), o.negative);
}

// delta < -100 with nothing to add, where `wide` is double (every build but
// the 32-bit DLL): atan(z) = z (1 - eps), 0 < eps < z^2/3 < 2^-200. y/x
// (both normal, the quotient above 2^(delta-1), at least 2^-1022: normal,
// so its one rounding is the 53-bit one) is z's rounding in the caller's mode. z = n/d 2^delta
// with d < 2^53 is never a midpoint, and when it is not a double either it
// lies at least 2^-107 z away from every point of the grid of doubles and
// midpoints, far beyond z eps: z (1 - eps) rounds as z does, and y/x is the
// angle. Only an exact quotient (zero remainder, below) leaves for the test.
// The argument in full: proofs/tiny.md, checked by proofs/tiny.py.
[[gnu::always_inline]] inline bool tinyQuotient(double y, double x, const Octant &o, double &out) {
    const double th = y / x;
    // th = +-m 2^e; n/d 2^delta = m 2^e exactly when n 2^-k = d m for
    // k = e - delta (-53 or -52, -51 when th rounds up to the next binade).
    // m lies within one of n/d 2^-k, so the remainder n 2^-k - d m lies
    // below d < 2^53 in magnitude: its words agree modulo 2^64 only when it
    // is zero.
    const fixed::Parts t = fixed::decompose(fixed::bitsOf(th) & ~signBit);
    if ((o.n << (o.delta - t.exponent)) == o.d * t.significand) [[unlikely]]
        return false;
    out = th;
    return true;
}

[[gnu::always_inline]] inline bool smallAngle(const Octant &o, double &out) {
    if (o.delta < -100 && o.quarterTurns != 0) {
        out = tinyTurn(o);  // next to a subnormal coordinate (the others: tinyRatio)
        return true;
    }
    const double termSign = sign[o.negative != o.subtract];
    const double roughX = fixed::makeDouble(o.d, 0);
    const double th = (termSign * fixed::makeDouble(o.n, 0)) / roughX;
    // th = +-m 2^e is n/d rounded once, so |n/d - |th|| < 2^e and the
    // remainder n 2^-e - m d lies below d < 2^53: exact modulo 2^64, and
    // exact as a double. tl = remainder 2^e / d: two roundings (the
    // reciprocal of d and the product; the power of two is exact), within
    // 2^-50.99 of tl, and |tl| < 2^e <= 2^-52 |th|: below 2^-102.9 |th|.
    const fixed::Parts t = fixed::decompose(fixed::bitsOf(th) & ~signBit);
    const int64_t remainder = int64_t((o.n << -t.exponent) - o.d * t.significand);
    const double tl = fixed::toDouble(remainder) * ((termSign / roughX) * fixed::twoTo(t.exponent));
    if (o.quarterTurns == 0 && o.delta < -100) {
        // atan(z) = z (1 - z^2/3 + ...) and z^2/3 < 2^-200: e below
        // 2^-102.8 |th| with tl's error, the test's own additions below
        // 2^-104 |th| (2^-52 of err + |tl|): err = 2^-100 |th| covers both.
        return roundingTestScaled(th, 0, tl, fixed::magnitude(th) * 0x1p-100, o.delta, out);
    }
    // 2^delta (-100 <= delta <= -8).
    const double unit = fixed::twoTo(o.delta);
    const double ts = th * unit;
    const double q = ts * ts;
    const double p = oddTerms(th, q);
    if (o.quarterTurns == 0) {
        // In units of 2^delta: s + rest + tail = th + p + tail, e below
        // 2^-66.9 |T|, the test's additions below 2^-68.5 |th|, and
        // err = 2^-65 |th| covers both.
        return roundingTestScaled(th, p, tl * (1 - q), fixed::magnitude(th) * 0x1p-65, o.delta, out);
    }
    const DoubleDouble c = fastArctangent[fastEntries + (o.quarterTurns == 1 ? halfPiEntry : piEntry)];
    const double ch = c.hi * sign[o.negative];
    const double s = ch + ts;
    return roundingTest(s, (ts - (s - ch)) + (c.lo * sign[o.negative] + p * unit),
                        tl * (unit - q * unit), 0x1p-73, out);
}

// The small angles, stage 2 included, on a path of their own.
[[gnu::noinline]] void smallAngleInto(uint64_t n, uint64_t d, uint64_t shape, double &out) {
    const Octant o = octantFrom(n, d, shape);
    if (smallAngle(o, out)) {
        pathTaken(Path::fast);
        return;
    }
    out = preciseArctangent2(o);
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

// Exponent fields more than 100 apart, most wide-magnitude points: delta <
// -100, and pi/2 or pi alone (tinyTurn) decides without the octant's
// unpacking; the others take the usual steps.
namespace {
[[gnu::noinline]] void tinyRatio(const double *py, const double *px, double &out) {
    const uint64_t by = fixed::bitsAt(py), bx = fixed::bitsAt(px);
    const bool swap = (by & ~signBit) > (bx & ~signBit);
    if (swap || bx >> 63) {
        out = constantAngle(fastEntries + (swap ? halfPiEntry : piEntry), by >> 63);
        pathTaken(Path::fast);
        return;
    }
    const Octant o = reduce(by, bx);
    if constexpr (!nativeWide)
        if (o.delta >= -1021 && (by & ~signBit) >> 52 != 0 && tinyQuotient(*py, *px, o, out)) {
            pathTaken(Path::fast);
            return;
        }
    smallAngleInto(o.n, o.d, shapeOf(o), out);
}
}  // namespace

// The angle written to `out`: on the x87 the deciding rounding's store goes
// straight to the caller's result, with no trip through an SSE2 register.
[[gnu::always_inline]] inline void angleInto(const double *py, const double *px, double &out) {
    // The coordinates' bits read from memory as integers: on 32-bit x86 as
    // two words each, with no trip through an SSE register.
    const uint64_t by = fixed::bitsAt(py), bx = fixed::bitsAt(px);
    const uint64_t ay = by & ~signBit, ax = bx & ~signBit;
    // The high words, sign cleared, decide the paths: 32-bit operations,
    // which 32-bit targets do in one register. A biased exponent outside
    // 1..2046 is a zero, a subnormal, an infinity or a NaN.
    const uint32_t hy = uint32_t(ay >> 32), hx = uint32_t(ax >> 32);
    if (hy - 0x00100000u >= 0x7FE00000u || hx - 0x00100000u >= 0x7FE00000u) [[unlikely]] {
        if (ay - 1 >= infinityBits - 1 || ax - 1 >= infinityBits - 1) {
            specialInto(*py, *px, out);  // a zero, an infinity or a NaN
            return;
        }
        // A subnormal coordinate: the usual steps, which normalise it.
    }

    if ((hy >> 20) - (hx >> 20) + 100 > 200u) [[unlikely]] {
        tinyRatio(py, px, out);
        return;
    }
    const Octant o = reduce(by, bx);
    const int i = nearestTurn(o);
    if (i == 0) [[unlikely]] {
        smallAngleInto(o.n, o.d, shapeOf(o), out);
        return;
    }
    turnedAngle(o, i, out);
}

#if defined(__i386__) && defined(__SSE2_MATH__)
// 32-bit x86: the everyday path in SSE2 registers, with no 64-bit integer in
// a pair of 32-bit ones. It takes the turned points (i >= 1) whose
// coordinates both lie in the window [2^-511, 2^513) and whose exponent
// fields lie at most 7 apart (delta >= -7, so z > 2^-8), and computes on
// the coordinates themselves the very steps of turnedAngle, in which the
// octant's n and d are the coordinates' significands as integers, or
// (delta < 0) d times 2^-delta: here every value of the octant's frame is
// scaled by one power of two, ulp(n) = 2^(exponent of n - 52). Each value
// stays normal and finite (a multiple of ulp(n) >= 2^-563, below 2^522), so
// each rounding gives the frame's value times ulp(n), and
// th = Y / roughX, the quotient, is the frame's own: the steps from th on,
// the first test included, are turnedAngle's (firstTest), with its proofs.
// Flushing cannot act (proofs/stage1/flush.g, the everyday path): the
// coordinates are normal, and every operand and result before th is a
// multiple of 2^-1000 below 2^1000 (of ulp(n) in fact). The other points,
// and those the first test leaves open, take angleInto's path, out of
// line.
namespace {

[[gnu::noinline]] void pointAngle(const double *py, const double *px, double &out) {
    angleInto(py, px, out);
}

// After a failed first test `out` holds a bound, and it may be one of the
// coordinates: the coordinates travel by value.
[[gnu::cold, gnu::noinline]] void missedAngle(double y, double x, double &out) {
    pointAngle(&y, &x, out);
}

[[gnu::always_inline]] inline uint32_t highWordAt(const double *p) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char *>(p) + 4, sizeof w);
    return w;
}

[[gnu::always_inline]] inline void everydayInto(const double *py, const double *px, double &out) {
    const uint32_t hy = highWordAt(py), hx = highWordAt(px);
    // Twice a high word drops the sign and puts the biased exponent E in the
    // top 11 bits: E in [512, 1536) gives [2^30, 3 2^30), so the window test
    // is one sign test, and the top bits' difference is that of the fields.
    const uint32_t wy = hy * 2 - 0x40000000u, wx = hx * 2 - 0x40000000u;
    if (int32_t(wy | wx) < 0 || (wy >> 21) - (wx >> 21) + 7 > 14u) [[unlikely]] {
        pointAngle(py, px, out);
        return;
    }
    const __m128d y = _mm_load_sd(py), x = _mm_load_sd(px);
    const __m128d noSign = _mm_castsi128_pd(_mm_set_epi32(0, 0, 0x7FFFFFFF, -1));
    const __m128d ay = _mm_and_pd(y, noSign), ax = _mm_and_pd(x, noSign);
    const bool swap = _mm_comilt_sd(ax, ay);  // normal operands: exact under any MXCSR
    const __m128d dv = _mm_max_sd(ay, ax);
    const double n = _mm_cvtsd_f64(_mm_min_sd(ay, ax)), d = _mm_cvtsd_f64(dv);
    // i = floor(w) - 256 for w = n/d 128 + 256.5, rounded: w lies in
    // [256, 512), so its integer part is its bits down to 2^0, which the
    // mask keeps, and the subtraction is exact (no conversion on the way to
    // the double i). w is within 2^-43 of 128 z + 256.5 (n / d is z, rounded
    // once: proofs/stage1/turn.g), so |128 z - i| <= 1/2 (1 + 2^-42), as
    // for nearestTurn's i.
    const __m128d w = _mm_set_sd(n / d * 128 + 256.5);
    const double fi = _mm_cvtsd_f64(_mm_and_pd(w, _mm_castsi128_pd(_mm_set_epi32(0, 0, int(0xFFFFF000u), 0)))) - 256;
    const int i = int(fi);
    if (i == 0) [[unlikely]] {
        pointAngle(py, px, out);
        return;
    }
    const bool negative = hy >> 31, xNegative = hx >> 31, subtract = swap != xNegative;
    const double termSign = sign[negative != subtract];  // of atan(z)
    // roughX as turnedAngle's, both terms with the sign of atan(z).
    const double roughX = termSign * (d * 128) + fi * (termSign * n);
    // Y = 128 n - i d exactly, from d = dh + dl, dh = d with the low 8 bits
    // of its significand cleared (dl = d - dh is exact). In units of ulp(d),
    // dh is a multiple of 2^8 below 2^53 and dl is below 2^8, so with
    // i <= 128 the products i dh and i dl are doubles, exact. With
    // delta >= -7 (ulp(d) = 2^-delta ulp(n) divides 2^7 ulp(n)), Y and
    // 128 n - i dh = Y + i dl are multiples of ulp(d), and below 2^53 of
    // them: |Y| = |128 z - i| d <= 1/2 (1 + 2^-42) d, and i dl < 2^15 ulp(d).
    // So both subtractions are exact. proofs/stage1.py checks the facts on
    // p-bit numbers for every i with |2^k z - i| <= 1/2 + 2^-p (turn_facts).
    const double dh = _mm_cvtsd_f64(_mm_and_pd(dv, _mm_castsi128_pd(_mm_set_epi32(0, 0, -1, -256))));
    const double th = ((n * 128 - fi * dh) - fi * (d - dh)) / roughX;
    TurnedTerms t;
    if (firstTest(th, i, termSign, quarterTurnsOf(swap, xNegative), negative, t, out)) [[likely]] {
        pathTaken(Path::fast);
        return;
    }
    missedAngle(_mm_cvtsd_f64(y), _mm_cvtsd_f64(x), out);
}

}  // namespace
#else
[[gnu::always_inline]] inline void everydayInto(const double *py, const double *px, double &out) {
    angleInto(py, px, out);
}
#endif

double arctangent2(double y, double x) {
    double out;
    everydayInto(&y, &x, out);
    return out;
}

}  // namespace tamberlo::angle

namespace tamberlo {

// KEX_PolarTheta: atan2(y, x) in radians in [-pi, pi], correctly rounded in
// the caller's mode, with the IEEE 754 values for signed zeros and
// infinities. The arguments are read before the result is written.
TAMBERLO_ROUTINE(polarAngle) {
    angle::everydayInto(args[1], args[0], *result);
}

}  // namespace tamberlo
