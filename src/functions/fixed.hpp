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
