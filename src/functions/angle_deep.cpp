// The second stage's second level: the angle in 192-bit fixed point, for the
// points the 128-bit level (angle_accurate.cpp) leaves open, before the 256-,
// 512- and 1024-bit levels of angle_precise.cpp.
//
// Numbers are 192-bit words (three 64-bit words) in units of 2^-188 (four
// integer bits, values below 16), called units below. The method is the
// 128-bit level's, with 64 bits more:
//  - delta <= -5 (z < 2^-4): v = n/d in (1/2, 2), u = z^2 = v^2 2^(2 delta),
//    atan(z) = 2^delta v S(u). With no multiple of pi/2 to add the frame
//    follows z: units of 2^(delta - 188). Beside pi/2 or pi the result moves
//    down by -delta bits into units of 2^-188 (one floor).
//  - otherwise the point is turned exactly by atan(i/64), as in the 128-bit
//    level: Y = 64n - i d, X = 64d + i n (d = d
//    2^-delta, below 2^57, so X < 2^64), T = Y/X, |T| <= 1/128 (a little
//    more if i is one off), which halves the terms (J + 1 at most 14 for
//    the turn's own T, against 24 from atan(i/8)). The 128-bit level turns
//    by the same i, so its quotient serves here too.
//  - S(u) = sum_{j=0..J} (-1)^j u^j / (2j + 1) by Horner's rule from
//    1/(2J+1) down, J the least for which the dropped tail, below 2 u^(J+1),
//    is under half a unit: J + 1 = ceil(190/m) for u < 2^-m.
//  - the partial sums s_j for j >= k = ceil(64/m) reach S multiplied by
//    u^k < 2^-64, so they are summed in 128-bit words in units of 2^-124 (u
//    and the coefficients truncated to them, the 128-bit level's product),
//    and moved up exactly; those for j >= k2 = ceil(128/m), multiplied by
//    u^k2 < 2^-128, in 64-bit words in units of 2^-60 likewise.
//
// Error of the approximation a, in units. Each bound is proved in Gappa by
// proofs/deep.py (the templates of proofs/accurate/, one proof per term
// count), which fails if one stated here is tighter than it proves, or if a
// proved one reaches the allowance:
//  - a small angle in its own frame: below 8 units;
//  - a turned point, the table entry atan(i/64) (its floor, deepArctangent,
//    below 1) and pi/2 or pi (2 or 4 times pi/4's floor, below 4)
//    included: below 8 units;
//  - a small angle beside pi/2 or pi: its own error times 2^delta <= 1/32,
//    the move's floor (below 1) and pi/2's or pi's 4: below 6 units.
// The quotient is within one unit (the checks of its remainder below). The
// decision allows 16 units.
//
// The decision, as in the other levels: the cells (the open intervals
// between neighbouring points of the grid of 64-bit numbers and midpoints)
// of a - 16 and a + 16 agree; the angle, never a grid point, lies inside
// that cell, and fromCell rounds it in the caller's mode. So the level
// decides every point whose angle lies farther than 32 units from the grid:
// 2^-183 absolutely, or relatively for a small angle in its own frame (about
// 2^-178 relatively for any angle).
//
// The quotient is the one place with floating point: four digits of 48, 48,
// 48 and 44 bits (after the 128-bit level, which leaves its 124 bits and
// their remainder, two of 48 and 16) from the reciprocal of X in double,
// each followed by
// the exact remainder in integers, checked after each digit (below 2X) and
// at the end (below X, after one step of X where the last digit is one
// off): no rounding mode, MXCSR setting or precision can make it wrong, and
// a guess too coarse sends the point on to 256 bits. Flushing cannot change
// a guess either: every operand and result of its double steps (toDouble,
// the reciprocal, the scaling, the product and truncate's steps) is a
// multiple of 2^-1000 for digits of 2^16 to 2^48, so zero or at least
// 2^-1000 in magnitude (proofs/accurate/guesses.g, by proofs/deep.py).
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "angle_accurate.hpp"
#include "angle_tables.hpp"
#include "fixed.hpp"

namespace tamberlo::angle {
namespace {

constexpr int deepFraction = 188;

// The cell that fromCell takes (see angle_accurate.cpp): 64 bits below the
// leading one.
constexpr int deepCellBits = 64;

// Where 64-bit words are pairs of 32-bit registers the longer helpers stay
// out of line (one copy, a small image). The products are inlined into the
// Horner steps on every target, which keeps the words out of memory between
// them: about a fifth of the level's time on x86-64, a seventh on 32-bit x86
// (there for 6 KB more).
#if defined(__SIZEOF_INT128__)
#define TAMBERLO_DEEP_OUT_OF_LINE
#else
#define TAMBERLO_DEEP_OUT_OF_LINE [[gnu::noinline]]
#endif
#define TAMBERLO_DEEP_PRODUCT [[gnu::always_inline]] inline

// A 128-bit word in units of 2^-124 (the inner sums) and a 192-bit one in
// units of 2^-188, unsigned (two's complement where a remainder is negative).
struct Pair {
    uint64_t hi, lo;
};
struct Triple {
    uint64_t hi, mid, lo;
};

#if !defined(__SIZEOF_INT128__)
// Where 64-bit words are pairs of 32-bit registers, additions and
// comparisons run on the 32-bit limbs (fixed::Limbs), with their carries in
// the carry flag.
#define TAMBERLO_DEEP_LIMB_WORDS
constexpr fixed::Limbs<4> limbsOf(Pair a) { return fixed::limbsOf(a.hi, a.lo); }
constexpr Pair pairOf(fixed::Limbs<4> a) { return {fixed::wordAt(a, 1), fixed::wordAt(a, 0)}; }
constexpr fixed::Limbs<6> limbsOf(Triple a) { return fixed::limbsOf(a.hi, a.mid, a.lo); }
constexpr Triple tripleOf(fixed::Limbs<6> a) { return {fixed::wordAt(a, 2), fixed::wordAt(a, 1), fixed::wordAt(a, 0)}; }
#endif

constexpr Pair operator+(Pair a, Pair b) {
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return pairOf(limbsOf(a) + limbsOf(b));
#endif
    const uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo), lo};
}
constexpr Pair operator-(Pair a, Pair b) {
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return pairOf(limbsOf(a) - limbsOf(b));
#endif
    return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo};
}
constexpr bool operator<(Pair a, Pair b) {
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return limbsOf(a) < limbsOf(b);
#endif
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

constexpr Triple operator+(Triple a, Triple b) {
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return tripleOf(limbsOf(a) + limbsOf(b));
#endif
    const uint64_t lo = a.lo + b.lo, c0 = lo < a.lo;
    const uint64_t m1 = a.mid + b.mid, m2 = m1 + c0, c1 = (m1 < a.mid) | (m2 < m1);
    return {a.hi + b.hi + c1, m2, lo};
}
constexpr Triple operator-(Triple a, Triple b) {
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return tripleOf(limbsOf(a) - limbsOf(b));
#endif
    const uint64_t lo = a.lo - b.lo, b0 = a.lo < b.lo;
    const uint64_t m1 = a.mid - b.mid, m2 = m1 - b0, b1 = (a.mid < b.mid) | (m1 < b0);
    return {a.hi - b.hi - b1, m2, lo};
}
// Used by the tests, which compile this file with their own checks.
[[maybe_unused]] constexpr bool operator==(Triple a, Triple b) { return a.hi == b.hi && a.mid == b.mid && a.lo == b.lo; }

// a << n for 0 < n < 64, and a >> n for n >= 0 (zero from 192 on).
constexpr Triple shiftLeft(Triple a, int n) {
    return {(a.hi << n) | (a.mid >> (64 - n)), (a.mid << n) | (a.lo >> (64 - n)), a.lo << n};
}
TAMBERLO_DEEP_OUT_OF_LINE constexpr Triple shiftRight(Triple a, int n) {
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    if (!std::is_constant_evaluated()) return tripleOf(fixed::shiftedRight(limbsOf(a), n));
#endif
    if (n >= 192) return {0, 0, 0};
    while (n >= 64) {
        a = {0, a.hi, a.mid};
        n -= 64;
    }
    if (n == 0) return a;
    return {a.hi >> n, (a.mid >> n) | (a.hi << (64 - n)), (a.lo >> n) | (a.mid << (64 - n))};
}

TAMBERLO_DEEP_OUT_OF_LINE int bitLength(Triple a) {
    if (a.hi) return 192 - std::countl_zero(a.hi);
    if (a.mid) return 128 - std::countl_zero(a.mid);
    return 64 - std::countl_zero(a.lo);
}

// The full product of two 64-bit words.
[[gnu::always_inline]] inline Pair product(uint64_t a, uint64_t b) {
    const fixed::u128 p = fixed::u128(a) * b;
    return {fixed::low64(p >> 64), fixed::low64(p)};
}

// Where 64-bit words are pairs of 32-bit registers the two products below
// are formed in 32-bit limbs, least significant first (fixed::floorProduct,
// the same floors): about 30% fewer instructions in the level there
// (callgrind on the 32-bit Linux build, the deep hard angles).
#if !defined(__SIZEOF_INT128__)
#define TAMBERLO_DEEP_LIMBS
#define TAMBERLO_LIMBS_OF(w) uint32_t(w), uint32_t((w) >> 32)
#define TAMBERLO_WORD_OF(l, k) ((uint64_t(l[2 * (k) + 1]) << 32) | l[2 * (k)])
#endif

// floor(a b / 2^124) for Pairs whose product is below 16 (units of 2^-124).
TAMBERLO_DEEP_PRODUCT Pair multiplyInner(Pair a, Pair b) {
#if defined(TAMBERLO_DEEP_LIMBS)
    const uint32_t x[4] = {TAMBERLO_LIMBS_OF(a.lo), TAMBERLO_LIMBS_OF(a.hi)};
    const uint32_t y[4] = {TAMBERLO_LIMBS_OF(b.lo), TAMBERLO_LIMBS_OF(b.hi)};
    uint32_t z[4];
    fixed::floorProduct<4>(x, y, z);
    return {TAMBERLO_WORD_OF(z, 1), TAMBERLO_WORD_OF(z, 0)};
#else
    const Pair ll = product(a.lo, b.lo), lh = product(a.lo, b.hi);
    const Pair hl = product(a.hi, b.lo), hh = product(a.hi, b.hi);
    const Pair middle = Pair{0, ll.hi} + Pair{0, lh.lo} + Pair{0, hl.lo};
    const Pair top = hh + Pair{0, lh.hi} + Pair{0, hl.hi} + Pair{0, middle.hi};
    return {(top.hi << 4) | (top.lo >> 60), (top.lo << 4) | (middle.lo >> 60)};
#endif
}

// floor(a b / 2^188) for Triples whose product is below 16: the 384-bit
// product column by column from nine 64-bit products (each column's sum
// and the carry below it in a 128-bit word), its bits 188..379.
TAMBERLO_DEEP_PRODUCT Triple multiply(Triple a, Triple b) {
#if defined(TAMBERLO_DEEP_LIMBS)
    const uint32_t x[6] = {TAMBERLO_LIMBS_OF(a.lo), TAMBERLO_LIMBS_OF(a.mid), TAMBERLO_LIMBS_OF(a.hi)};
    const uint32_t y[6] = {TAMBERLO_LIMBS_OF(b.lo), TAMBERLO_LIMBS_OF(b.mid), TAMBERLO_LIMBS_OF(b.hi)};
    uint32_t z[6];
    fixed::floorProduct<6>(x, y, z);
    return {TAMBERLO_WORD_OF(z, 2), TAMBERLO_WORD_OF(z, 1), TAMBERLO_WORD_OF(z, 0)};
#else
    const Pair p00 = product(a.lo, b.lo), p01 = product(a.lo, b.mid), p10 = product(a.mid, b.lo);
    const Pair p02 = product(a.lo, b.hi), p11 = product(a.mid, b.mid), p20 = product(a.hi, b.lo);
    const Pair p12 = product(a.mid, b.hi), p21 = product(a.hi, b.mid), p22 = product(a.hi, b.hi);
    auto column = [](Pair carry, std::initializer_list<uint64_t> words) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (const uint64_t w : words) carry = carry + Pair{0, w};
        return carry;
    };
    const Pair c1 = column({0, 0}, {p00.hi, p01.lo, p10.lo});
    const Pair c2 = column({0, c1.hi}, {p01.hi, p10.hi, p02.lo, p11.lo, p20.lo});
    const Pair c3 = column({0, c2.hi}, {p02.hi, p11.hi, p20.hi, p12.lo, p21.lo});
    const Pair c4 = column({0, c3.hi}, {p12.hi, p21.hi, p22.lo});
    const uint64_t c5 = p22.hi + c4.hi;
    return {(c5 << 4) | (c4.lo >> 60), (c4.lo << 4) | (c3.lo >> 60), (c3.lo << 4) | (c2.lo >> 60)};
#endif
}

// 1/(2j + 1) for j = 0..47, truncated to units: the coefficients of S.
constexpr int maxDeepTerms = 48;
struct DeepCoefficients {
    Triple c[maxDeepTerms];
};
constexpr DeepCoefficients makeDeepCoefficients() {
    DeepCoefficients t{};
    for (int j = 0; j < maxDeepTerms; ++j) {
        // 2^188 / (2j + 1) by long division in 32-bit digits, from 2^28 in
        // the top one.
        const uint64_t k = 2 * uint64_t(j) + 1;
        const uint64_t digits[6] = {uint64_t(1) << 28, 0, 0, 0, 0, 0};
        uint64_t r = 0, q[6] = {};
        for (int i = 0; i < 6; ++i) {
            const uint64_t part = (r << 32) | digits[i];
            q[i] = part / k;
            r = part % k;
        }
        t.c[j] = {(q[0] << 32) | q[1], (q[2] << 32) | q[3], (q[4] << 32) | q[5]};
    }
    return t;
}
constexpr DeepCoefficients deepCoefficients = makeDeepCoefficients();

// atan(i/64) in units, its floor (deepArctangent, limbs from the top).
Triple fineEntry(int entry) {
    const uint32_t *l = deepArctangent[entry];
    return {(uint64_t(l[0]) << 32) | l[1], (uint64_t(l[2]) << 32) | l[3], (uint64_t(l[4]) << 32) | l[5]};
}

// atan(i/8) in units, truncated (from the 1024-bit table, itself truncated):
// pi/4 for pi/2 and pi.
Triple deepTableEntry(int entry) {
    const uint32_t *l = preciseArctangent[entry];
    const uint64_t a = (uint64_t(l[1]) << 32) | l[2], b = (uint64_t(l[3]) << 32) | l[4];
    const uint64_t c = (uint64_t(l[5]) << 32) | l[6];
    return {(uint64_t(l[0]) << 60) | (a >> 4), (a << 60) | (b >> 4), (b << 60) | (c >> 4)};
}

// The quotient's digits: afresh, 188 bits; from the 128-bit level's 124 (of
// the same y and x: v, or |T| of the same turn), the 64 bits below them.
constexpr int freshDigits[4] = {48, 48, 48, 44};
constexpr int carriedDigits[2] = {48, 16};

// q = y 2^188 / x to within one unit, for 2^52 <= x < 2^64 and y < 2x;
// false if the floating-point guesses fell short (see above). With the
// 128-bit level's quotient of the same y and x (q' within one unit of
// y 2^124 / x, r' = y 2^124 - q' x in [-x, x), so within the [-2x, 2x) that
// each digit's step takes), the digits go on from q' and r'.
TAMBERLO_DEEP_OUT_OF_LINE bool deepQuotient(uint64_t y, uint64_t x, Triple &q, const Quotient124 *carry) {
    // x halved (exactly, or within 2^-63 relatively) to fit a signed word.
    const double inverse = 1 / (fixed::toDouble(int64_t(x >> 1)) * 2);
    const Pair oneX{0, x}, twoX = oneX + oneX, threeX = twoX + oneX, fourX = twoX + twoX;
    const bool carried = carry && carry->valid && carry->y == y && carry->x == x;
    Pair r{0, y};
    Triple digits{0, 0, 0};
    // One digit of s bits and its check; false where the guess fell short.
    // Inlined at each of its six uses, so that s is a constant there (the
    // shifts by s then cost no more than fixed ones, as on 32-bit x86).
    auto digit = [&](int s) __attribute__((always_inline)) {
        // |r| < 2x < 2^65: floor(r / 4), within 3/4 of r / 4, is a signed
        // word. The digit, below 2^50 in size, from r 2^s / x, truncated
        // toward zero (in every mode: the conversion truncates); four
        // roundings of 2^-52, x's halving and the floor of r / 4 put the
        // guess within 2^49 4 2^-52 + 2^48 3 2^-52 < 0.6 of r 2^s / x, so the
        // digit is within 1.6 of its value and r stays in [-2x, 2x).
        const int64_t quarter = int64_t((r.hi << 62) | (r.lo >> 2));
        const int64_t e = fixed::truncate(fixed::toDouble(quarter) * (inverse * fixed::twoTo(s + 2)));
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
        // The same step in 32-bit limbs, with no branch on e's sign:
        // r 2^s - e x (fixed::remainderStep) and digits 2^s + e.
        r = pairOf(fixed::remainderStep(limbsOf(r), e, x, s));
        const uint64_t sign = uint64_t(e >> 63);
        digits = shiftLeft(digits, s) + Triple{sign, sign, uint64_t(e)};
#else
        const bool negative = e < 0;
        const uint64_t size = negative ? 0 - uint64_t(e) : uint64_t(e);
        const Pair p = product(size, x);  // below 2^114
        r = Pair{(r.hi << s) | (r.lo >> (64 - s)), r.lo << s};
        digits = shiftLeft(digits, s);
        if (negative) {
            r = r + p;
            digits = digits - Triple{0, 0, size};
        } else {
            r = r - p;
            digits = digits + Triple{0, 0, size};
        }
#endif
        if (!(r + twoX < fourX)) return false;  // r outside [-2x, 2x)
        return true;
    };
    if (carried) {
        r = Pair{carry->remainderHi, carry->remainderLo};
        digits = Triple{0, carry->hi, carry->lo};
#pragma GCC unroll 2
        for (const int s : carriedDigits)
            if (!digit(s)) return false;
    } else {
#pragma GCC unroll 4
        for (const int s : freshDigits)
            if (!digit(s)) return false;
    }
    // The last digit may be one off its truncated value (an exact quotient
    // in a directed mode, say): one step of x brings r into [-x, x).
    const Pair shifted = r + twoX;  // in [0, 4x)
    if (!(shifted < threeX)) {
        r = r - oneX;
        digits = digits + Triple{0, 0, 1};
    } else if (shifted < oneX) {
        r = r + oneX;
        digits = digits - Triple{0, 0, 1};
    }
    if (!(r + oneX < twoX)) return false;  // r outside [-x, x)
    q = digits;
    return true;
}

struct Steps {
    uint8_t terms, inner, innermost;
};
struct StepTable {
    Steps s[deepFraction + 1];
    constexpr const Steps &operator[](int m) const { return s[m]; }
};
constexpr StepTable makeSteps() {
    StepTable t{};
    for (int m = 1; m <= deepFraction; ++m)
        t.s[m] = {uint8_t((190 + m - 1) / m), uint8_t((64 + m - 1) / m), uint8_t((128 + m - 1) / m)};
    return t;
}
constexpr StepTable steps = makeSteps();

// q S(u) in units, S by Horner's rule; false if u is too large (only when a
// guess of i in floating point was far off).
TAMBERLO_DEEP_OUT_OF_LINE bool deepSeries(Triple q, Triple u, Triple &out) {
    // u < (U + 2) 2^-188 < 2^-m.
    const int m = deepFraction - bitLength(u + Triple{0, 0, 2});
    if (m < 4) return false;
    // The least J with m (J + 1) >= 190: the tail, below q u^(J+1) < 2^(1 -
    // m (J+1)), stays under half a unit.
    const int terms = steps[m].terms;  // (190 + m - 1) / m: J + 1 <= 48
    // The inner sums, from k on, in units of 2^-124: a Triple's top 128 bits;
    // and from k2 on, which reach S multiplied by u^k2 < 2^-128, in 64-bit
    // words in units of 2^-60, a Triple's top word.
    const int k = steps[m].inner;  // (64 + m - 1) / m
    const int k2 = steps[m].innermost;  // (128 + m - 1) / m
    int j = terms - 1;
    Triple s = deepCoefficients.c[j];
    if (k < j) {
        auto top128 = [](Triple w) { return Pair{w.hi, w.mid}; };
        const Pair u124 = top128(u);
        auto coefficient = [&](int i) { return top128(deepCoefficients.c[i]); };
        Pair t = coefficient(j);
        if (k2 < j) {
            // floor(a b / 2^60) for words in units of 2^-60, a product below 1.
            auto multiplyTop = [](uint64_t a, uint64_t b) {
                const Pair p = product(a, b);
                return (p.hi << 4) | (p.lo >> 60);
            };
            const uint64_t u60 = u.hi;
            uint64_t r = deepCoefficients.c[j].hi;
            for (--j; j >= k2; --j) r = deepCoefficients.c[j].hi - multiplyTop(u60, r);
            t = Pair{r, 0};
            j = k2;
        }
        for (--j; j >= k; --j) t = coefficient(j) - multiplyInner(u124, t);
        s = Triple{t.hi, t.lo, 0};
        j = k;
    }
    for (--j; j >= 0; --j) s = deepCoefficients.c[j] - multiply(u, s);
    out = multiply(q, s);
    return true;
}

// The approximation a of the angle in units (of 2^(delta - 188) in a small
// angle's own frame); false where a guess fell short.
TAMBERLO_DEEP_OUT_OF_LINE bool deepApproximation(const Octant &o, Triple &a, const Quotient124 *carry = nullptr) {
    if (o.delta <= -5) {
        Triple v, arc;
        if (!deepQuotient(o.n, o.d, v, carry)) return false;
        const Triple u = shiftRight(multiply(v, v), -2 * o.delta);
        if (!deepSeries(v, u, arc)) return false;
        a = o.quarterTurns == 0 ? arc : shiftRight(arc, -o.delta);
    } else {
        const uint64_t i = uint64_t(nearestStep(o, 6));
        const uint64_t turned = o.d << -o.delta;
        const uint64_t x = (turned << 6) + i * o.n, a64 = o.n << 6, b = i * turned;
        Triple t, arc;
        if (!deepQuotient(b > a64 ? b - a64 : a64 - b, x, t, carry)) return false;
        if (!deepSeries(t, multiply(t, t), arc)) return false;
        a = b > a64 ? fineEntry(int(i)) - arc : fineEntry(int(i)) + arc;
    }
    if (o.quarterTurns != 0) {
        // pi/2 or pi: pi/4's floor times 2 or 4.
        const Triple c = shiftLeft(deepTableEntry(preciseEntries), o.quarterTurns);
        a = o.subtract ? c - a : c + a;
    }
    return true;
}

}  // namespace

bool deepArctangent2(const Octant &o, double &out, const Quotient124 *carry) {
    const bool relative = o.quarterTurns == 0 && o.delta <= -5;
    // The error the decision allows, in units: 16, against the proved 7.6
    // (a small angle), 7.3 (a turned point) and 5.3 (beside pi/2 or pi).
    const Triple allowed{0, 0, 16};
    Triple a;
    if (!deepApproximation(o, a, carry)) return false;

    // The cell of a in its binade [2^top, 2^(top+1)) units, and of a +- allowed.
    const int top = bitLength(a) - 1;  // at least 182: the angle exceeds 2^-6
    const int step = top - deepCellBits;
    // The floor is monotonic: where the ends' cells agree, a's is the same.
    // They agree where the ends' bits from step up do, that is where their
    // exclusive or lies below 2^step; the cell is then the low end's 64
    // bits from step (one shift).
    const Triple low = a - allowed, high = a + allowed;
    if (bitLength(Triple{low.hi ^ high.hi, low.mid ^ high.mid, low.lo ^ high.lo}) > step) return false;
#if defined(TAMBERLO_DEEP_LIMB_WORDS)
    const uint64_t cell = fixed::bitsFrom(limbsOf(low), step);
#else
    const uint64_t cell = shiftRight(low, step).lo;
#endif
    out = fromCell(cell, top + (relative ? o.delta - deepFraction : -deepFraction), o.negative);
    return true;
}

}  // namespace tamberlo::angle
