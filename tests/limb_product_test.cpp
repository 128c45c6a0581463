// The 32-bit limb product of the angle's wide levels (fixed::floorProduct),
// on the build's own compiler and target: on 32-bit x86 its multiply-adds
// are assembly. It first leaves out the low columns and forms the whole
// product only when they could reach the floor; the products below are
// aimed at that case, where leaving them out gives a floor one low, and
// mixed with random ones. Each is compared with a plain schoolbook product.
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
        // Whole-range random limbs.
        for (int k = 0; k < N; ++k) a[k] = uint32_t(random()), b[k] = uint32_t(random());
        compare(a, b);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(LimbProduct, SameFloorAsSchoolbook128) { check<4>("128-bit"); }
TEST(LimbProduct, SameFloorAsSchoolbook192) { check<6>("192-bit"); }

}  // namespace
