// The 32-bit limb product of the angle's wide levels (fixed::floorProduct),
// on the build's own compiler and target: on 32-bit x86 its multiply-adds
// are assembly. It first leaves out the low columns and forms the whole
// product only when they could reach the floor; the products below are
// aimed at that case, where leaving them out gives a floor one low, and
// mixed with random ones. Each is compared with a plain schoolbook product.
// Where 64-bit words are register pairs, the quotients' limb arithmetic
// (fixed::Limbs: additions, subtractions and comparisons whose carries run
// in the carry flag, the remainder step, the shifts) is compared with the
// same arithmetic done limb by limb in 64-bit integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "functions/fixed.hpp"

namespace {

// floor(a b / 2^(32N - 4)) modulo 2^(32N), every limb product in 64 bits.
template <int N>
void schoolbook(const uint32_t (&a)[N], const uint32_t (&b)[N], uint32_t (&out)[N]) {
    uint32_t p[2 * N] = {};
    for (int i = 0; i < N; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < N; ++j) {
            const uint64_t t = uint64_t(a[i]) * b[j] + p[i + j] + carry;
            p[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        p[i + N] = uint32_t(carry);
    }
    for (int k = 0; k < N; ++k) out[k] = (p[N + k - 1] >> 28) | (p[N + k] << 4);
}

// ceil(m 2^(32N - 4) / d) modulo 2^(32N) for a small m and d, by long
// division from the top limb: then a d is m 2^(32N - 4) plus less than d,
// just past a multiple of the floor's point.
template <int N>
void justPast(uint32_t m, uint32_t d, uint32_t (&a)[N]) {
    uint32_t n[N] = {};
    n[N - 1] = m << 28;
    uint64_t r = m >> 4;
    for (int k = N - 1; k >= 0; --k) {
        const uint64_t part = (r << 32) | n[k];
        a[k] = uint32_t(part / d);
        r = part % d;
    }
    if (r != 0)
        for (int k = 0; k < N && ++a[k] == 0; ++k) {
        }
}

template <int N>
void check(const char *what) {
    std::mt19937_64 random(20261225u + N);
    int cases = 0;
    auto compare = [&](const uint32_t (&a)[N], const uint32_t (&b)[N]) {
        uint32_t got[N], want[N];
        tamberlo::fixed::floorProduct<N>(a, b, got);
        schoolbook<N>(a, b, want);
        for (int k = 0; k < N; ++k) ASSERT_EQ(got[k], want[k]) << what << " limb " << k << " case " << cases;
        ++cases;
    };
    for (int t = 0; t < 20000; ++t) {
        uint32_t a[N], b[N] = {};
        // b of one or a few low limbs, a just past m 2^(32N - 4) / b: the
        // product's bits below the floor are fewer than b's, and the columns
        // left out (a's low limbs times b) carry across the floor.
        const uint32_t m = 1 + uint32_t(random() % 15);
        const uint32_t d = 3 + uint32_t(random() % 0xFFFFFFF0u);
        justPast<N>(m, d, a);
        b[0] = d;
        if (t % 3 == 1) b[1] = uint32_t(random());  // d + more above: any product
        if (t % 2) compare(b, a); else compare(a, b);
        if (::testing::Test::HasFatalFailure()) return;
        // A small multiple of 2j + 1 times 1/(2j + 1) truncated, as in the
        // series' first Horner step on a small u: just below a multiple of
        // the floor's point, the case where the second try is taken most.
        const uint32_t odd = 2 * uint32_t(random() % 24) + 3;
        uint32_t c[N], k[N] = {};
        justPast<N>(1, odd, c);
        for (int i = 0; i < N && c[i]-- == 0; ++i) {
        }
        k[0] = odd * (1 + uint32_t(random() % 1000));
        k[1] = t % 2 ? uint32_t(random() % 7) * odd : 0;
        compare(k, c);
        if (::testing::Test::HasFatalFailure()) return;
        // Whole-range random limbs.
        for (int k = 0; k < N; ++k) a[k] = uint32_t(random()), b[k] = uint32_t(random());
        compare(a, b);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

#if !defined(__SIZEOF_INT128__)
// Limbs whose carries cross every limb, and the split between a six-limb
// number's two runs of three, more often than random ones do.
template <int N>
tamberlo::fixed::Limbs<N> someLimbs(std::mt19937_64 &random) {
    tamberlo::fixed::Limbs<N> a;
    for (uint32_t &l : a.l) {
        const uint64_t kind = random() % 4;
        l = kind == 0 ? 0 : kind == 1 ? ~0u : uint32_t(random());
    }
    return a;
}

template <int N>
void checkLimbArithmetic() {
    using tamberlo::fixed::Limbs;
    std::mt19937_64 random(7u + N);
    for (int t = 0; t < 200000; ++t) {
        const Limbs<N> a = someLimbs<N>(random), b = someLimbs<N>(random);
        const Limbs<N> sum = a + b, difference = a - b;
        uint64_t carry = 0, borrow = 0;
        for (int k = 0; k < N; ++k) {
            const uint64_t s = uint64_t(a.l[k]) + b.l[k] + carry;
            const uint64_t d = uint64_t(a.l[k]) - b.l[k] - borrow;
            ASSERT_EQ(sum.l[k], uint32_t(s)) << N << " limbs, sum limb " << k;
            ASSERT_EQ(difference.l[k], uint32_t(d)) << N << " limbs, difference limb " << k;
            carry = s >> 32;
            borrow = d >> 63;
        }
        if constexpr (N == 4) {
            ASSERT_EQ(a < b, borrow != 0);
        }
        // a 2^-n from the bits of a, and the 64 bits from bit n.
        const int n = int(random() % (32 * N + 8));
        auto bit = [&](int i) { return i < 32 * N ? (a.l[i / 32] >> (i % 32)) & 1 : 0u; };
        const Limbs<N> shifted = tamberlo::fixed::shiftedRight(a, n);
        for (int i = 0; i < 32 * N; ++i) ASSERT_EQ((shifted.l[i / 32] >> (i % 32)) & 1, bit(n + i)) << n;
        if (n < 32 * N) {
            uint64_t from = 0;
            for (int i = 63; i >= 0; --i) from = (from << 1) | bit(n + i);
            ASSERT_EQ(tamberlo::fixed::bitsFrom(a, n), from) << n;
        }
    }
}

// r 2^s - e x modulo 2^128 for a signed digit e, as the quotients take it.
TEST(LimbArithmetic, RemainderStep) {
    using tamberlo::fixed::Limbs;
    std::mt19937_64 random(11);
    for (int t = 0; t < 200000; ++t) {
        const Limbs<4> r = someLimbs<4>(random);
        const int s = 1 + int(random() % 63);
        const uint64_t x = random() | (uint64_t(1) << 52);
        const int64_t e = int64_t(random()) >> (random() % 64);
        const Limbs<4> got = tamberlo::fixed::remainderStep(r, e, x, s);
        // r 2^s bit by bit, then minus e x, e sign-extended to 128 bits.
        uint32_t want[4] = {};
        for (int i = s; i < 128; ++i) want[i / 32] |= ((r.l[(i - s) / 32] >> ((i - s) % 32)) & 1u) << (i % 32);
        const uint32_t high = e < 0 ? ~0u : 0;
        const uint32_t ex[4] = {uint32_t(uint64_t(e)), uint32_t(uint64_t(e) >> 32), high, high};
        const uint32_t xs[2] = {uint32_t(x), uint32_t(x >> 32)};
        uint32_t product[4] = {};
        for (int i = 0; i < 4; ++i) {
            uint64_t c = 0;
            for (int j = 0; j < 2 && i + j < 4; ++j) {
                const uint64_t p = uint64_t(ex[i]) * xs[j] + product[i + j] + c;
                product[i + j] = uint32_t(p);
                c = p >> 32;
            }
            for (int k = i + 2; k < 4 && c; ++k) {
                const uint64_t q = uint64_t(product[k]) + c;
                product[k] = uint32_t(q);
                c = q >> 32;
            }
        }
        uint64_t borrow = 0;
        for (int k = 0; k < 4; ++k) {
            const uint64_t d = uint64_t(want[k]) - product[k] - borrow;
            want[k] = uint32_t(d);
            borrow = d >> 63;
        }
        for (int k = 0; k < 4; ++k) ASSERT_EQ(got.l[k], want[k]) << "limb " << k << ", s " << s;
    }
}

TEST(LimbArithmetic, FourLimbs) { checkLimbArithmetic<4>(); }
TEST(LimbArithmetic, SixLimbs) { checkLimbArithmetic<6>(); }
#endif

TEST(LimbProduct, SameFloorAsSchoolbook128) { check<4>("128-bit"); }
TEST(LimbProduct, SameFloorAsSchoolbook192) { check<6>("192-bit"); }

}  // namespace
