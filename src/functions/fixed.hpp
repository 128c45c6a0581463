// Integer helpers of the arctangent: 128-bit words and the bit-level view of
// a double.
//
// Integer arithmetic is exact and no rounding mode or precision setting
// reaches it, so the arctangent does its exact steps here. 64-bit targets
// use the compiler's 128-bit integers; 32-bit ones get the same operators
// from a pair of 64-bit words, built from 32-bit multiplies (no division
// and no libgcc helper on either).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__i386__) && defined(__SSE2_MATH__)
#  include <emmintrin.h>
#endif

namespace tamberlo::fixed {

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;
inline constexpr uint64_t low64(u128 a) { return uint64_t(a); }
#else
struct u128 {
    uint64_t hi = 0, lo = 0;
    constexpr u128() = default;
    constexpr u128(uint64_t v) : lo(v) {}  // NOLINT: widening, as for the built-in type
    constexpr u128(uint64_t h, uint64_t l) : hi(h), lo(l) {}
};
inline constexpr uint64_t low64(u128 a) { return a.lo; }
inline constexpr u128 operator+(u128 a, u128 b) {
    const uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo), lo};
}
inline constexpr u128 operator-(u128 a, u128 b) { return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo}; }
// Shifts by 0 <= n < 128, as for the built-in type.
inline constexpr u128 operator<<(u128 a, int n) {
    if (n >= 64) return {a.lo << (n - 64), 0};
    return n ? u128{(a.hi << n) | (a.lo >> (64 - n)), a.lo << n} : a;
}
inline constexpr u128 operator>>(u128 a, int n) {
    if (n >= 64) return {0, a.hi >> (n - 64)};
    return n ? u128{a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))} : a;
}
// The full product of two 64-bit words, from four 32-bit products.
inline constexpr u128 multiply64(uint64_t a, uint64_t b) {
    const uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | uint32_t(p00)};
}
// Modulo 2^128.
inline constexpr u128 operator*(u128 a, uint64_t b) {
    u128 p = multiply64(a.lo, b);
    p.hi += a.hi * b;
    return p;
}

// Numbers of N 32-bit limbs, least significant first, for the wide words'
// additions, comparisons and the long division's steps where 64-bit words
// are pairs of 32-bit registers: each limb is one register, and the carries
// run through the carry flag (adc, sbb on x86) rather than through
// comparisons of 64-bit words. Modulo 2^(32N), as the words they stand for.
template <int N>
struct Limbs {
    uint32_t l[N];
};

// The limbs of 128- and 192-bit words (64-bit words from the most
// significant), and the k-th 64-bit word of limbs, from the least
// significant. No instructions where the words are register pairs.
inline constexpr Limbs<4> limbsOf(uint64_t hi, uint64_t lo) {
    return {{uint32_t(lo), uint32_t(lo >> 32), uint32_t(hi), uint32_t(hi >> 32)}};
}
inline constexpr Limbs<6> limbsOf(uint64_t hi, uint64_t mid, uint64_t lo) {
    return {{uint32_t(lo), uint32_t(lo >> 32), uint32_t(mid), uint32_t(mid >> 32), uint32_t(hi), uint32_t(hi >> 32)}};
}
template <int N>
inline constexpr uint64_t wordAt(const Limbs<N> &a, int k) {
    return (uint64_t(a.l[2 * k + 1]) << 32) | a.l[2 * k];
}

// a + b and a - b. On x86, one run of add/adc (sub/sbb) for 4 and 6 limbs:
// carries from one asm statement to the next would not survive the
// compiler's code between them, and its own carry chains on 32-bit limbs
// save each carry in a register. Six limbs go in two runs of three
// (registers are few), the carry between them saved as 0 or all ones (sbb)
// and put back (add).
#define TAMBERLO_CARRY_RUNS(first, next)                                                                   \
    if constexpr (N == 4) {                                                                                \
        asm(first " %4, %0\n\t" next " %5, %1\n\t" next " %6, %2\n\t" next " %7, %3"                       \
            : "+&r"(a.l[0]), "+&r"(a.l[1]), "+&r"(a.l[2]), "+&r"(a.l[3])                                   \
            : "g"(b.l[0]), "g"(b.l[1]), "g"(b.l[2]), "g"(b.l[3])                                           \
            : "cc");                                                                                       \
    } else {                                                                                               \
        uint32_t carry;                                                                                    \
        asm(first " %4, %1\n\t" next " %5, %2\n\t" next " %6, %3\n\tsbbl %0, %0"                         \
            : "=&r"(carry), "+&r"(a.l[0]), "+&r"(a.l[1]), "+&r"(a.l[2])                                    \
            : "g"(b.l[0]), "g"(b.l[1]), "g"(b.l[2])                                                        \
            : "cc");                                                                                       \
        asm("addl %0, %0\n\t" next " %4, %1\n\t" next " %5, %2\n\t" next " %6, %3"                         \
            : "+&r"(carry), "+&r"(a.l[3]), "+&r"(a.l[4]), "+&r"(a.l[5])                                    \
            : "g"(b.l[3]), "g"(b.l[4]), "g"(b.l[5])                                                        \
            : "cc");                                                                                       \
    }
template <int N>
[[gnu::always_inline]] inline Limbs<N> operator+(Limbs<N> a, Limbs<N> b) {
    static_assert(N == 4 || N == 6);
#if defined(__i386__)
    TAMBERLO_CARRY_RUNS("addl", "adcl")
#else
    uint64_t c = 0;
    for (int k = 0; k < N; ++k) {
        c += uint64_t(a.l[k]) + b.l[k];
        a.l[k] = uint32_t(c);
        c >>= 32;
    }
#endif
    return a;
}
template <int N>
[[gnu::always_inline]] inline Limbs<N> operator-(Limbs<N> a, Limbs<N> b) {
    static_assert(N == 4 || N == 6);
#if defined(__i386__)
    TAMBERLO_CARRY_RUNS("subl", "sbbl")
    return a;
#else
    for (uint32_t &limb : b.l) limb = ~limb;  // a - b = a + ~b + 1
    return a + b + Limbs<N>{{1}};
#endif
}
#undef TAMBERLO_CARRY_RUNS
// a < b: the borrow out of a - b.
template <int N>
[[gnu::always_inline]] inline bool operator<(Limbs<N> a, Limbs<N> b) {
    static_assert(N == 4);
#if defined(__i386__)
    bool borrow;
    asm("cmpl %5, %4\n\tsbbl %6, %1\n\tsbbl %7, %2\n\tsbbl %8, %3"
        : "=@ccb"(borrow), "+&r"(a.l[1]), "+&r"(a.l[2]), "+&r"(a.l[3])
        : "r"(a.l[0]), "g"(b.l[0]), "g"(b.l[1]), "g"(b.l[2]), "g"(b.l[3]));
    return borrow;
#else
    uint64_t borrow = 0;
    for (int k = 0; k < N; ++k) borrow = (uint64_t(a.l[k]) - b.l[k] - borrow) >> 63;
    return borrow;
#endif
}

// a 2^s modulo 2^(32N), for 0 < s < 64 (in the callers a constant).
template <int N>
[[gnu::always_inline]] inline Limbs<N> shiftedLeft(Limbs<N> a, int s) {
    Limbs<N> out{};
    const int limbs = s / 32, bits = s % 32;
#pragma GCC unroll 8
    for (int k = N - 1; k >= limbs; --k) {
        const uint32_t high = a.l[k - limbs], low = k - limbs > 0 ? a.l[k - limbs - 1] : 0;
        out.l[k] = bits ? uint32_t(((uint64_t(high) << 32) | low) >> (32 - bits)) : high;
    }
    return out;
}

// (high 2^32 + low) 2^-bits, its low limb, for 0 <= bits < 32 (one shrd on
// x86, where the compiler's own shift of a 64-bit word also handles
// bits >= 32).
[[gnu::always_inline]] inline uint32_t funnelRight(uint32_t low, uint32_t high, int bits) {
#if defined(__i386__)
    asm("shrdl %%cl, %[high], %[low]" : [low] "+r"(low) : [high] "r"(high), "c"(bits) : "cc");
    return low;
#else
    return uint32_t(((uint64_t(high) << 32) | low) >> bits);
#endif
}

// a 2^-n, floored, for n >= 0 (zero from 32N on): each limb of the result
// from two neighbouring limbs of a, indexed by n / 32 and shifted by n % 32,
// with no branch on n but the one for a shift past the end.
template <int N>
[[gnu::always_inline]] inline Limbs<N> shiftedRight(Limbs<N> a, int n) {
    if (n >= 32 * N) return {};
    uint32_t w[2 * N + 1] = {};
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) w[k] = a.l[k];
    const uint32_t *from = w + n / 32;
    Limbs<N> out;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) out.l[k] = funnelRight(from[k], from[k + 1], n % 32);
    return out;
}

// The low 64 bits of a 2^-n, floored, for 0 <= n < 32N: two limbs of
// shiftedRight(a, n).
template <int N>
[[gnu::always_inline]] inline uint64_t bitsFrom(Limbs<N> a, int n) {
    uint32_t w[N + 2] = {};
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) w[k] = a.l[k];
    const uint32_t *from = w + n / 32;
    return (uint64_t(funnelRight(from[1], from[2], n % 32)) << 32) | funnelRight(from[0], from[1], n % 32);
}

// The long division's step of the quotients: r 2^s - e x modulo 2^128, for
// 0 < s < 64 and a signed digit e. With e's 64 bits read as unsigned,
// e' = e + 2^64 where e < 0: e x = e' x - 2^64 x there, so r 2^s - e x is
// r 2^s minus the four 32-bit products of e' x, plus x 2^64 where e < 0.
// Exact: the same value as r 2^s - e x in any other form. On x86 the
// products are subtracted as they come, in one run of instructions whose
// borrows stay in the carry flag (four multiplies, no branch on e's sign).
[[gnu::always_inline]] inline Limbs<4> remainderStep(Limbs<4> r, int64_t e, uint64_t x, int s) {
    r = shiftedLeft(r, s);
    const uint32_t e0 = uint32_t(uint64_t(e)), e1 = uint32_t(uint64_t(e) >> 32);
    const uint32_t x0 = uint32_t(x), x1 = uint32_t(x >> 32);
    const uint32_t negative = uint32_t(e1 >> 31) * ~0u;  // all ones for e < 0
#if defined(__i386__)
    asm("movl %[e0], %%eax\n\t"
        "mull %[x0]\n\t"
        "subl %%eax, %[r0]\n\t"
        "sbbl %%edx, %[r1]\n\t"
        "sbbl $0, %[r2]\n\t"
        "sbbl $0, %[r3]\n\t"
        "movl %[e0], %%eax\n\t"
        "mull %[x1]\n\t"
        "subl %%eax, %[r1]\n\t"
        "sbbl %%edx, %[r2]\n\t"
        "sbbl $0, %[r3]\n\t"
        "movl %[e1], %%eax\n\t"
        "mull %[x0]\n\t"
        "subl %%eax, %[r1]\n\t"
        "sbbl %%edx, %[r2]\n\t"
        "sbbl $0, %[r3]\n\t"
        "movl %[e1], %%eax\n\t"
        "mull %[x1]\n\t"
        "subl %%eax, %[r2]\n\t"
        "sbbl %%edx, %[r3]\n\t"
        "addl %[n0], %[r2]\n\t"
        "adcl %[n1], %[r3]"
        : [r0] "+&r"(r.l[0]), [r1] "+&r"(r.l[1]), [r2] "+&r"(r.l[2]), [r3] "+&r"(r.l[3])
        : [e0] "rm"(e0), [e1] "rm"(e1), [x0] "rm"(x0), [x1] "rm"(x1), [n0] "rm"(x0 & negative),
          [n1] "rm"(x1 & negative)
        : "eax", "edx", "cc");
    return r;
#else
    const uint64_t p00 = uint64_t(e0) * x0, p01 = uint64_t(e0) * x1;
    const uint64_t p10 = uint64_t(e1) * x0, p11 = uint64_t(e1) * x1;
    const Limbs<4> p[4] = {{{uint32_t(p00), uint32_t(p00 >> 32), 0, 0}},
                           {{0, uint32_t(p01), uint32_t(p01 >> 32), 0}},
                           {{0, uint32_t(p10), uint32_t(p10 >> 32), 0}},
                           {{0, 0, uint32_t(p11), uint32_t(p11 >> 32)}}};
    for (const Limbs<4> &q : p) r = r - q;
    return r + Limbs<4>{{0, 0, x0 & negative, x1 & negative}};
#endif
}
#endif

// The bits of a double and the double of given bits. On 32-bit x86 with
// SSE2 arithmetic the two halves move between the general registers and an
// SSE register directly: through memory, a 64-bit load of two 32-bit stores
// (or the reverse) waits for the stores to retire.
inline constexpr uint64_t bitsOf(double v) {
#if defined(__i386__) && defined(__SSE2_MATH__)
    if (!std::is_constant_evaluated()) {
        const __m128i b = _mm_castpd_si128(_mm_set_sd(v));
        return (uint64_t(uint32_t(_mm_cvtsi128_si32(_mm_srli_epi64(b, 32)))) << 32) |
               uint32_t(_mm_cvtsi128_si32(b));
    }
#endif
    return std::bit_cast<uint64_t>(v);
}

// The bits of a double in memory, read as integers (on 32-bit x86, two
// 32-bit loads straight into the general registers).
[[gnu::always_inline]] inline uint64_t bitsAt(const double *p) {
    uint32_t w[2];
    std::memcpy(w, p, sizeof w);
    return (uint64_t(w[1]) << 32) | w[0];
}

inline constexpr double fromBits(uint64_t b) {
#if defined(__i386__) && defined(__SSE2_MATH__)
    if (!std::is_constant_evaluated())
        return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_unpacklo_epi32(
            _mm_cvtsi32_si128(int(uint32_t(b))), _mm_cvtsi32_si128(int(uint32_t(b >> 32))))));
#endif
    return std::bit_cast<double>(b);
}

// A 64-bit integer rounded to double in the current mode (one rounding). On
// 32-bit x86 with SSE2 arithmetic from its two halves, each converted exactly.
inline double toDouble(int64_t v) {
#if defined(__i386__) && defined(__SSE2_MATH__)
    // v = h 2^32 + l with h = floor(v / 2^32) a signed word and l < 2^32:
    // h 2^32 and l (a signed word plus 2^31) are exact; their sum is the one
    // rounding.
    return double(int32_t(v >> 32)) * 0x1p32 + (double(int32_t(uint32_t(v) ^ 0x80000000u)) + 0x1p31);
#else
    return double(v);
#endif
}

// v truncated toward zero, for |v| < 2^62. On 32-bit x86 with SSE2
// arithmetic from two 32-bit truncations (cvttsd2si), so that the x87 unit's
// 64-bit conversion, which switches the control word to truncation and back,
// is never used: v = h 2^31 + l with h = trunc(v 2^-31) (the scaling is
// exact), and l = v - h 2^31 exact (both are multiples of v's last place,
// and |l| < 2^31), of v's sign or zero, so trunc(v) = h 2^31 + trunc(l).
inline int64_t truncate(double v) {
#if defined(__i386__) && defined(__SSE2_MATH__)
    const int32_t h = int32_t(v * 0x1p-31);
    const double l = v - double(h) * 0x1p31;
    return int64_t(h) * (int64_t(1) << 31) + int32_t(l);
#else
    return int64_t(v);
#endif
}

// |v| by clearing the sign bit. On 32-bit x86 with SSE2 arithmetic in the SSE
// register: std::fabs may take the value to the x87 unit and back.
inline double magnitude(double v) {
#if defined(__i386__) && defined(__SSE2_MATH__)
    return _mm_cvtsd_f64(_mm_andnot_pd(_mm_set_sd(-0.0), _mm_set_sd(v)));
#else
    return __builtin_fabs(v);
#endif
}

// The double m * 2^e for a significand m with bit 52 set (at most 53 bits),
// built from its fields: exact, and valid while the value is normal.
inline constexpr double makeDouble(uint64_t m, int e) {
    return fromBits((uint64_t(e + 52 + 1023) << 52) | (m & ((uint64_t(1) << 52) - 1)));
}

// 2^e for -1022 <= e <= 1023.
inline constexpr double twoTo(int e) { return makeDouble(uint64_t(1) << 52, -52 + e); }

// A finite nonzero magnitude as significand and exponent: the value is
// significand * 2^exponent, the significand normalised to bit 52, subnormals
// included.
struct Parts {
    uint64_t significand;
    int exponent;
};

inline constexpr Parts decompose(uint64_t magnitudeBits) {
    const int biased = int(magnitudeBits >> 52);
    const uint64_t fraction = magnitudeBits & ((uint64_t(1) << 52) - 1);
    if (biased == 0) [[unlikely]] {  // subnormal: move the leading bit up to bit 52
        const int shift = std::countl_zero(fraction) - 11;
        return {fraction << shift, -1074 - shift};
    }
    return {fraction | (uint64_t(1) << 52), biased - 1075};
}

// (s2 s1 s0) += a b, a 96-bit accumulator in three 32-bit words. On 32-bit
// x86 one mull and three additions with carry; GCC's own code for the
// widening product there also multiplies the halves it knows to be zero and
// moves each carry through a byte register.
[[gnu::always_inline]] inline void multiplyAdd(uint32_t a, uint32_t b, uint32_t &s0, uint32_t &s1, uint32_t &s2) {
#if defined(__i386__) && defined(__GNUC__)
    uint32_t high;
    __asm__("mull %[b]\n\t"
            "addl %%eax, %[s0]\n\t"
            "adcl %%edx, %[s1]\n\t"
            "adcl $0, %[s2]"
            : "+a"(a), "=&d"(high), [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2)
            : [b] "rm"(b)
            : "cc");
#else
    const uint64_t p = uint64_t(a) * b;
    const uint64_t sum = ((uint64_t(s1) << 32) | s0) + p;
    s2 += sum < p;
    s0 = uint32_t(sum);
    s1 = uint32_t(sum >> 32);
#endif
}

// The columns `first` to 2N - 2 of the product of two numbers of N 32-bit
// limbs (least significant first), column by column (product scanning), with
// no carry from below `first`: each column's sum of at most N products below
// 2^64 and the carry from the column below, in the 96-bit accumulator (below
// N 2^64 + (N + 1) 2^32), of which the low word is the product's limb and the
// rest the carry into the next column. Then floor(P' / 2^(32N - 4)) modulo
// 2^(32N) in `out`, P' the sum of the products of those columns at their
// weights.
template <int N, int first>
[[gnu::always_inline]] inline void floorColumns(const uint32_t (&a)[N], const uint32_t (&b)[N], uint32_t (&out)[N],
                                                uint32_t &lowest) {
    uint32_t limbs[2 * N] = {};
    uint32_t s0 = 0, s1 = 0, s2 = 0;
#pragma GCC unroll 64
    for (int column = first; column < 2 * N - 1; ++column) {
#pragma GCC unroll 16
        for (int i = column < N ? 0 : column - N + 1; i <= (column < N ? column : N - 1); ++i)
            multiplyAdd(a[i], b[column - i], s0, s1, s2);
        limbs[column] = s0;
        s0 = s1;
        s1 = s2;
        s2 = 0;
    }
    limbs[2 * N - 1] = s0;
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) out[k] = (limbs[N + k - 1] >> 28) | (limbs[N + k] << 4);
    lowest = limbs[N - 1];
}

// The whole product's floor, every column: kept out of line where it is the
// rare second try of floorProduct below.
template <int N>
[[gnu::noinline]] void floorProductWhole(const uint32_t (&a)[N], const uint32_t (&b)[N], uint32_t (&out)[N]) {
    uint32_t lowest;
    floorColumns<N, 0>(a, b, out, lowest);
}

// floor(a b / 2^(32N - 4)) modulo 2^(32N) for numbers of N >= 3 32-bit limbs
// (least significant first): exact, the same value as any other way of
// forming the product.
//
// First without the columns 0 to N - 3, which lie far below the floor's
// point 2^(32N - 4): their products, at most c + 1 below 2^64 in column c,
// sum to D < (N - 2) 2^(64 + 32(N - 3)) (1 + 2^-31) <= 2^(32(N - 1) + 4)
// (for N <= 17). The product is P = P' + D with P' what the other columns
// give, a multiple of 2^(32(N - 2)), so floor(P / 2^(32N - 4)) is floor(P' /
// 2^(32N - 4)) unless P' mod 2^(32N - 4) >= 2^(32N - 4) - D, which needs the
// low 28 bits of P's limb N - 1 to be at least 2^28 - 16. Only then is the
// whole product formed: about once in 2^24 products of random operands, and
// where a product lies just below a multiple of 2^(32N - 4), as a multiple
// of 2j + 1 times 1/(2j + 1) truncated does. On 32-bit x86 this
// takes a multiply and three additions per limb product and leaves out (N -
// 2)(N - 1)/2 of the N^2: 3 of 16 at 128 bits, 10 of 36 at 192.
template <int N>
[[gnu::always_inline]] inline void floorProduct(const uint32_t (&a)[N], const uint32_t (&b)[N], uint32_t (&out)[N]) {
    static_assert(N >= 3 && N <= 17);
    uint32_t lowest;
    floorColumns<N, N - 2>(a, b, out, lowest);
    if ((lowest & 0x0FFFFFFFu) >= 0x0FFFFFF0u) [[unlikely]]
        floorProductWhole<N>(a, b, out);
}

}  // namespace tamberlo::fixed
