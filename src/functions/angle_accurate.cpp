// The second stage's first level: the angle in 128-bit fixed point, for the
// points stage 1 leaves open (angle_precise.cpp tries it before its 256-,
// 512- and 1024-bit levels, which take what it leaves open in turn).
//
// Numbers are 128-bit words in units of 2^-124 (four integer bits, values
// below 16), called units below. Every product truncates (below one unit);
// the quotient is exact to within one unit, as checked in integers.
//
// Method, with z = n/d * 2^delta in (0, 1] as stage 1 reduced it (the same
// reduction as the wider levels):
//  - delta <= -5 (z < 2^-4): v = n/d in (1/2, 2), u = z^2 = v^2 2^(2 delta)
//    <= 2^-8, atan(z) = 2^delta v S(u) with S(u) = 1 - u/3 + u^2/5 - ...
//    With no multiple of pi/2 to add the frame follows z: units of
//    2^(delta - 124). Else the result is moved to units of 2^-124.
//  - otherwise the point is turned exactly by atan(i/64), i = round(64z)
//    from z in floating point: Y = 64n - i d, X = 64d + i n (d = d 2^-delta
//    here, below 2^57, so X < 2^64), atan(z) = atan(i/64) + atan(T),
//    T = Y/X, |T| <= 1/128 (a little more if
//    i is one off), atan(T) = T S(T^2).
//  - S(u) = sum_{j=0..J} (-1)^j u^j / (2j + 1), by Horner's rule from the
//    coefficient 1/(2J+1) down, with J the least for which the dropped tail,
//    below 2 u^(J+1), is under half a unit.
//
// Error of the approximation a of the angle, in units (proofs/accurate.md; each
// bound below is proved in Gappa, proofs/accurate/*.g, by proofs/accurate.py,
// which fails if one is tighter than it proves):
//  - the quotient q (v or |T|): |q - value| <= 1, q < 2;
//  - u from q^2: |q^2 - value^2| <= 4, truncated (+1), shifted right by
//    -2 delta >= 10 bits in the first case (+1): |U - u| < 1.2;
//  - Horner, s_j the exact partial sums, 0 < s_j <= 1, u < 2^-4 (checked):
//    e_J < 1 (the coefficient), e_j <= 1 (coefficient) + 1 (product) +
//    u e_(j+1) + s_(j+1) |U - u| + (tiny), so e_j < 3.4 for all j;
//    (and below 3.7 where the inner sums run in 64-bit words, see series());
//  - a = q S: |q S - value s_0| <= 1 (product) + |q - value| S + q e_0
//    < 1 + 1 + 2 * 3.7 = 9.4, and the tail adds below 0.5: below 9.9 for
//    atan(z)/2^delta (first case), below 2 + 0.07 * 3.7 + 0.5 < 2.8 for atan(T);
//  - the table entry atan(i/64), its 188-bit floor truncated: below 1;
//  - pi/2 or pi as 2 or 4 times atan(1), from its 188 bits: below 4 units
//    of 2^-188.
// In all the error stays below 10 units: 9.9 (small angles), 2.8 + 1 + 4
// 2^-64 (turned, with pi). A small atan(z) beside pi/2 or pi, which may lie
// as close as z 2^-106 to the grid, is summed with 64 bits more, and its
// bound is there (accurateArctangent2). The decision allows 16 units.
//
// The decision: the cells (the open intervals between neighbouring points of
// the grid of 64-bit numbers and midpoints) of a - 16 and a + 16 agree, as in the
// wider levels; then the angle, which is never a grid point, lies inside
// that cell and fromCell rounds it in the caller's mode.
//
// The quotient is the one place with floating point: three digits of 40, 42
// and 42 bits from the reciprocal of X in double, each followed by the exact
// remainder in integers. The floating point only guesses; the remainders are
// checked in integers after each digit (below 2X) and at the end (below X,
// after one step of X where the last digit is one off, so that q is within
// one unit), so no rounding mode, MXCSR setting or precision can make q
// wrong: a guess too coarse fails the check and the point goes to the
// 192-bit level. In double (53 bits, any rounding mode;
// in SSE2 on the 32-bit DLL, whatever the x87 precision) each digit is
// within 2^-3 + 1 of its value and the checks hold; flush-to-zero and
// denormals-are-zero never act on these steps (proofs/accurate/guesses.g).
#include "angle_accurate.hpp"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "angle_tables.hpp"
#include "fixed.hpp"

namespace tamberlo::angle {
namespace {

constexpr int fraction = 124;

// The cell that fromCell takes: the first cellBits bits below a's leading
// one index the grid of 64-bit numbers and midpoints, which holds the grids
// of every x87 precision (the cell of a's bits from top - cellBits up, whose
// low word, the 64 bits below the leading one, is what fromCell reads).
constexpr int cellBits = 64;

// Where 64-bit words are pairs of 32-bit registers, the longer helpers are
// kept out of line (one copy for every caller), which keeps the 32-bit
// image small.
#if defined(__SIZEOF_INT128__)
#define TAMBERLO_OUT_OF_LINE
#else
#define TAMBERLO_OUT_OF_LINE [[gnu::noinline]]
#endif

// An unsigned 128-bit word (two's complement where a remainder is negative).
struct Word {
    uint64_t hi, lo;
};

#if !defined(__SIZEOF_INT128__)
// Where 64-bit words are pairs of 32-bit registers, additions and
// comparisons run on the four limbs (fixed::Limbs), with their carries in
// the carry flag.
#define TAMBERLO_LIMB_WORDS
constexpr fixed::Limbs<4> limbsOf(Word a) { return fixed::limbsOf(a.hi, a.lo); }
constexpr Word wordOf(fixed::Limbs<4> a) { return {fixed::wordAt(a, 1), fixed::wordAt(a, 0)}; }
#endif

constexpr Word operator+(Word a, Word b) {
#if defined(TAMBERLO_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return wordOf(limbsOf(a) + limbsOf(b));
#endif
    const uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo), lo};
}
constexpr Word operator-(Word a, Word b) {
#if defined(TAMBERLO_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return wordOf(limbsOf(a) - limbsOf(b));
#endif
    return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo};
}
constexpr bool operator<(Word a, Word b) {
#if defined(TAMBERLO_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return limbsOf(a) < limbsOf(b);
#endif
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}
// Used by the tests, which compile this file with their own checks.
[[maybe_unused]] constexpr bool operator==(Word a, Word b) { return a.hi == b.hi && a.lo == b.lo; }

// A Word and 64 bits below it.
struct Wide {
    Word high;
    uint64_t low;
};
#if defined(TAMBERLO_LIMB_WORDS)
constexpr fixed::Limbs<6> limbsOf(Wide a) { return fixed::limbsOf(a.high.hi, a.high.lo, a.low); }
constexpr Wide wideOf(fixed::Limbs<6> a) { return {{fixed::wordAt(a, 2), fixed::wordAt(a, 1)}, fixed::wordAt(a, 0)}; }
#endif
constexpr Wide operator+(Wide a, Wide b) {
#if defined(TAMBERLO_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return wideOf(limbsOf(a) + limbsOf(b));
#endif
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + Word{0, low < a.low}, low};
}
constexpr Wide operator-(Wide a, Wide b) {
#if defined(TAMBERLO_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return wideOf(limbsOf(a) - limbsOf(b));
#endif
    return {a.high - b.high - Word{0, a.low < b.low}, a.low - b.low};
}

// a << n for 0 < n < 64, and a >> n for n >= 0 (zero from 128 on).
constexpr Word shiftLeft(Word a, int n) { return {(a.hi << n) | (a.lo >> (64 - n)), a.lo << n}; }
TAMBERLO_OUT_OF_LINE constexpr Word shiftRight(Word a, int n) {
    if (n >= 128) return {0, 0};
    if (n >= 64) return {0, a.hi >> (n - 64)};
    return n ? Word{a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))} : a;
}

TAMBERLO_OUT_OF_LINE int bitLength(Word a) {
    return a.hi ? 128 - std::countl_zero(a.hi) : 64 - std::countl_zero(a.lo);
}

// The full product of two 64-bit words.
[[gnu::always_inline]] inline Word product(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {uint64_t(p >> 64), uint64_t(p)};
#else
    // From four 32-bit products.
    const uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | uint32_t(p00)};
#endif
}

// floor(a b / 2^124), for a product below 2^252 (values whose product is
// below 16): the 256-bit product from four 64-bit ones, its bits 124..251.
// Where 64-bit words are pairs of 32-bit registers, in 32-bit limbs
// (fixed::floorProduct, the same floor), inlined into the Horner steps as
// the 192-bit level's products are: out of line, each call moved both
// words through memory (about 7% of the deep points' time on the 32-bit
// Linux build, for 4 KB).
[[gnu::always_inline]] inline Word multiply(Word a, Word b) {
#if !defined(__SIZEOF_INT128__)
    const uint32_t x[4] = {uint32_t(a.lo), uint32_t(a.lo >> 32), uint32_t(a.hi), uint32_t(a.hi >> 32)};
    const uint32_t y[4] = {uint32_t(b.lo), uint32_t(b.lo >> 32), uint32_t(b.hi), uint32_t(b.hi >> 32)};
    uint32_t z[4];
    fixed::floorProduct<4>(x, y, z);
    return {(uint64_t(z[3]) << 32) | z[2], (uint64_t(z[1]) << 32) | z[0]};
#else
    const Word ll = product(a.lo, b.lo), lh = product(a.lo, b.hi);
    const Word hl = product(a.hi, b.lo), hh = product(a.hi, b.hi);
    // Bits 64..127 of the product and their carry (at most 2) into bit 128.
    const Word middle = Word{0, ll.hi} + Word{0, lh.lo} + Word{0, hl.lo};
    const Word top = hh + Word{0, lh.hi} + Word{0, hl.hi} + Word{0, middle.hi};
    return {(top.hi << 4) | (top.lo >> 60), (top.lo << 4) | (middle.lo >> 60)};
#endif
}

// 1/(2j + 1) for j = 0..31, truncated to units: the coefficients of S.
constexpr int maxTerms = 32;
struct Coefficients {
    Word c[maxTerms];
};
constexpr Coefficients makeCoefficients() {
    Coefficients t{};
    for (int j = 0; j < maxTerms; ++j) {
        // 2^124 / (2j + 1) by long division in 32-bit digits, from 2^28 in
        // the top one.
        const uint64_t k = 2 * uint64_t(j) + 1;
        const uint64_t digits[4] = {uint64_t(1) << 28, 0, 0, 0};
        uint64_t r = 0, q[4] = {};
        for (int i = 0; i < 4; ++i) {
            const uint64_t part = (r << 32) | digits[i];
            q[i] = part / k;
            r = part % k;
        }
        t.c[j] = {(q[0] << 32) | q[1], (q[2] << 32) | q[3]};
    }
    return t;
}
constexpr Coefficients coefficients = makeCoefficients();

// atan(i/64) in units: the top 128 bits of its 188-bit floor (deepArctangent),
// so its floor too.
Word fineEntry(int entry) {
    const uint32_t *l = deepArctangent[entry];
    return {(uint64_t(l[0]) << 32) | l[1], (uint64_t(l[2]) << 32) | l[3]};
}

// atan(i/8) in units, truncated (from the 1024-bit table, itself truncated):
// pi/4 for pi/2 and pi.
Word tableEntry(int entry) {
    const uint32_t *l = preciseArctangent[entry];
    const uint64_t high = (uint64_t(l[1]) << 32) | l[2], low = (uint64_t(l[3]) << 32) | l[4];
    return {(uint64_t(l[0]) << 60) | (high >> 4), (high << 60) | (low >> 4)};
}

// q = y 2^124 / x to within one unit, for 2^52 <= x < 2^64 and y < 2x;
// false if the floating-point guesses fell short (see above).
TAMBERLO_OUT_OF_LINE bool quotient(uint64_t y, uint64_t x, Word &q, Quotient124 *carry = nullptr) {
    // x halved (exactly, or within 2^-63 relatively) to fit a signed word.
    const double inverse = 1 / (fixed::toDouble(int64_t(x >> 1)) * 2);
    const Word oneX{0, x}, twoX = oneX + oneX, fourX = twoX + twoX;
    Word r{0, y}, digits{0, 0};
#pragma GCC unroll 3
    for (const int s : {40, 42, 42}) {
        // |r| < 2x < 2^65: floor(r / 4), within 3/4 of r / 4, is a signed
        // word. The digit, below 2^44 in size, from r 2^s / x, truncated
        // toward zero (in every mode: the conversion truncates).
        const int64_t quarter = int64_t((r.hi << 62) | (r.lo >> 2));
        const int64_t e = fixed::truncate(fixed::toDouble(quarter) * (inverse * fixed::twoTo(s + 2)));
#if defined(TAMBERLO_LIMB_WORDS)
        // The same step in 32-bit limbs, with no branch on e's sign:
        // r 2^s - e x (fixed::remainderStep) and digits 2^s + e.
        r = wordOf(fixed::remainderStep(limbsOf(r), e, x, s));
        digits = shiftLeft(digits, s) + Word{uint64_t(e >> 63), uint64_t(e)};
#else
        const bool negative = e < 0;
        const uint64_t size = negative ? 0 - uint64_t(e) : uint64_t(e);
        const Word p = product(size, x);  // below 2^108
        r = shiftLeft(r, s);
        digits = shiftLeft(digits, s);
        if (negative) {
            r = r + p;
            digits = digits - Word{0, size};
        } else {
            r = r - p;
            digits = digits + Word{0, size};
        }
#endif
        if (!(r + twoX < fourX)) return false;  // r outside [-2x, 2x)
    }
    // The last digit may be one off its truncated value (an exact quotient
    // in a directed mode, say, whose guess rounds one low): one step of x
    // brings r into [-x, x), as in the 192-bit level.
    const Word shifted = r + twoX;  // in [0, 4x)
    if (!(shifted < twoX + oneX)) {
        r = r - oneX;
        digits = digits + Word{0, 1};
    } else if (shifted < oneX) {
        r = r + oneX;
        digits = digits - Word{0, 1};
    }
    if (!(r + oneX < twoX)) return false;  // r outside [-x, x)
    q = digits;
    if (carry) *carry = {y, x, digits.hi, digits.lo, r.hi, r.lo, true};
    return true;
}

// q S(u) in units, S by Horner's rule; false if u is too large (only when a
// guess of i in floating point was far off).
TAMBERLO_OUT_OF_LINE bool series(Word q, Word u, Word &out) {
    // u < (U + 2) 2^-124 < 2^-m.
    const int m = fraction - bitLength(u + Word{0, 2});
    if (m < 4) return false;
    // The least J with m (J + 1) >= 126: the tail, below q u^(J+1) < 2^(1 -
    // m (J+1)), stays under half a unit.
    const int terms = (126 + m - 1) / m;  // J + 1 <= 32
    // The partial sums s_j for j >= k = ceil(64/m) reach S multiplied by
    // u^k < 2^-64, so they are summed in 64-bit words (units of 2^-64, u
    // and the coefficients truncated to them): each within 3.3 of its value
    // there (as above, with |U64 - u| < 1.01), 3.3 2^60 units once moved up,
    // which the k steps above shrink below 3.3 2^(60 - mk) <= 0.21 units:
    // every e_j stays below 3.4 + 0.21 < 3.7 units.
    const int k = (64 + m - 1) / m;
    int j = terms - 1;
    Word s = coefficients.c[j];
    if (k < j) {
        // A Word below 2^124 in units of 2^-64: its bits 60..123.
        auto top64 = [](Word w) { return (w.hi << 4) | (w.lo >> 60); };
        const uint64_t u64 = top64(u);
        auto coefficient = [&](int i) { return top64(coefficients.c[i]); };
        uint64_t t = coefficient(j);
        for (--j; j >= k; --j) t = coefficient(j) - product(u64, t).hi;
        s = Word{t >> 4, t << 60};
        j = k;
    }
    for (--j; j >= 0; --j) s = coefficients.c[j] - multiply(u, s);
    out = multiply(q, s);
    return true;
}

}  // namespace

bool accurateArctangent2(const Octant &o, double &out, Quotient124 *carry) {
    const bool relative = o.quarterTurns == 0 && o.delta <= -5;
    // The angle as a 192-bit number in units of 2^-188: a high word in units
    // (as everywhere above) and 64 bits below them, which only pi/2 or pi
    // beside a small atan(z) needs (next to the axes the angle may lie as
    // close as z 2^-106 to the grid). `allowed` is the error the decision
    // allows, in the same units.
    Wide a{{0, 0}, 0}, allowed{{0, 16}, 0};
    if (o.delta <= -5) {
        Word v, arc;
        if (!quotient(o.n, o.d, v, carry)) return false;
        const Word u = shiftRight(multiply(v, v), -2 * o.delta);
        if (!series(v, u, arc)) return false;
        if (relative) {
            a.high = arc;
        } else {
            // atan(z) moves up by s = 64 + delta bits: within 9.9 2^s
            // (within 9.9 2^s + 1 where the move truncates, s < 0); with
            // pi/2 or pi from pi/4's 188 bits (below 4 units of 2^-188),
            // the sum lies within 16 2^s + 8, or 16, of the angle.
            const int s = 64 + o.delta;
            a = {shiftRight(arc, 64 - s), s >= 0 ? arc.lo << s : shiftRight(arc, -s).lo};
            allowed = {{0, 0}, s >= 0 ? (uint64_t(16) << s) + 8 : 16};
        }
    } else {
        const uint64_t i = uint64_t(nearestStep(o, 6));
        const uint64_t turned = o.d << -o.delta;
        const uint64_t x = (turned << 6) + i * o.n, a64 = o.n << 6, b = i * turned;
        Word t, arc;
        if (!quotient(b > a64 ? b - a64 : a64 - b, x, t, carry)) return false;
        if (!series(t, multiply(t, t), arc)) return false;
        a.high = b > a64 ? fineEntry(int(i)) - arc : fineEntry(int(i)) + arc;
    }
    if (o.quarterTurns != 0) {
        // pi/2 or pi: atan(1) times 2 or 4, with 64 bits more than a unit.
        const uint32_t *t = preciseArctangent[preciseEntries];
        const uint64_t below = (uint64_t(t[4]) << 60) | ((((uint64_t(t[5]) << 32) | t[6])) >> 4);
        const int k = o.quarterTurns;
        const Wide c{shiftLeft(tableEntry(preciseEntries), k) + Word{0, below >> (64 - k)}, below << k};
        a = o.subtract ? c - a : c + a;
    }

    // The cell of a in its binade [2^top, 2^(top+1)) units, and of a +- allowed.
    const int top = bitLength(a.high) - 1;  // at least 118: the angle exceeds 2^-6
    const int step = top - cellBits;
    // The floor is monotonic: where the ends' cells agree, a's is the same.
    // They agree where the ends' bits from step up do, that is where their
    // exclusive or lies below 2^step; the cell is then the low end's 64
    // bits from step (one shift).
    const Word low = (a - allowed).high, high = (a + allowed).high;
    if (bitLength(Word{low.hi ^ high.hi, low.lo ^ high.lo}) > step) return false;
#if defined(TAMBERLO_LIMB_WORDS)
    const uint64_t cell = fixed::bitsFrom(limbsOf(low), step);
#else
    const uint64_t cell = shiftRight(low, step).lo;
#endif
    out = fromCell(cell, top + (relative ? o.delta - fraction : -fraction), o.negative);
    return true;
}

}  // namespace tamberlo::angle
