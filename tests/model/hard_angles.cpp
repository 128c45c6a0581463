#include "hard_angles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>  // before mpfr.h, for mpfr_get_uj

#include <mpfr.h>

#include <utility>

#include "inputs.hpp"

namespace tamberlo::test {
namespace {

constexpr double pi = 3.141592653589793;

// A grid point in (0, pi): its double, anywhere, small, or next to pi/2 or pi.
double target(Random &r) {
    const double unit = double(r.next() >> 11) * 0x1p-53;  // [0, 1)
    switch (r.below(4)) {
    case 0: return pi * unit;
    case 1: return std::ldexp(1 + unit, -1 - int(r.below(40)));
    case 2: return pi / 2 + (r.coin() ? 1 : -1) * std::ldexp(1 + unit, -2 - int(r.below(40)));
    default: return pi - std::ldexp(1 + unit, -2 - int(r.below(40)));
    }
}

struct Mpfr {
    mpfr_t v;
    explicit Mpfr(mpfr_prec_t bits = 320) { mpfr_init2(v, bits); }
    ~Mpfr() { mpfr_clear(v); }
    operator mpfr_ptr() { return v; }
};

// The last convergent p/q of v in [1/2, 1) with p and q below 2^53.
std::pair<uint64_t, uint64_t> convergent(mpfr_ptr value) {
    thread_local Mpfr v, whole;
    mpfr_set(v, value, MPFR_RNDN);
    using u128 = unsigned __int128;
    u128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // p/q two steps back, one step back
    uint64_t p = 0, q = 1;
    constexpr u128 limit = u128(1) << 53;
    for (int k = 0; k < 200; ++k) {
        mpfr_floor(whole, v);
        if (mpfr_cmp_d(whole, 0x1p53) >= 0) break;
        const u128 a = mpfr_get_uj(whole, MPFR_RNDZ);
        const u128 pn = a * p1 + p0, qn = a * q1 + q0;
        if (pn >= limit || qn >= limit) break;
        p = uint64_t(pn);
        q = uint64_t(qn);
        p0 = p1, q0 = q1, p1 = pn, q1 = qn;
        mpfr_sub(v, v, whole, MPFR_RNDN);
        if (mpfr_zero_p(v)) break;
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
    }
    return {p, q};
}

// The point (x, y) whose angle lies next to b (in (0, pi)), placed and
// scaled at random; false when b's tangent gives no usable convergent.
bool aimAt(Random &r, mpfr_ptr b, const std::function<void(double, double)> &use) {
    thread_local Mpfr s, c, ratio;
    mpfr_sin_cos(s, c, b, MPFR_RNDN);
    const bool steep = mpfr_cmpabs(s, c) > 0;  // |y| > |x|
    mpfr_div(ratio, steep ? c : s, steep ? s : c, MPFR_RNDN);
    mpfr_abs(ratio, ratio, MPFR_RNDN);
    // A small ratio is moved into [1/2, 1) first, so that both p and q
    // have close to 53 bits however small the angle's distance to an axis.
    const long e = mpfr_get_exp(ratio.v);
    mpfr_mul_2si(ratio.v, ratio.v, -e, MPFR_RNDN);
    const auto [p, q] = convergent(ratio);
    if (p == 0) return false;
    const double small = std::ldexp(double(p), int(e));
    double x = steep ? small : double(q), y = steep ? double(q) : small;
    if (mpfr_sgn(c.v) < 0) x = -x;
    // Scaled so that both stay exact: from subnormal to near overflow.
    const int lowest = -1074 - int(e);
    const int scale = r.coin() ? lowest + int(r.below(uint64_t(970 - lowest + 1)))
                               : int(r.below(120)) - 60;
    x = std::ldexp(x, scale);
    y = std::ldexp(y, scale);
    if (r.coin()) y = -y;  // the angle -b, a grid point too
    use(x, y);
    return true;
}

}  // namespace

namespace {

// A grid point b of hardAngleInputs; false when the draw gives none.
bool gridTarget(Random &r, bool midpoints, int precisionBits, mpfr_ptr b) {
    thread_local Mpfr s, c;
    thread_local Mpfr g(64);  // a number of the grid, at its precision
    mpfr_set_prec(g, precisionBits);
    {
        const double grid = target(r);
        if (grid < 0x1p-40) return false;
        mpfr_set_d(g, grid, MPFR_RNDN);  // rounded to a narrower grid, exact otherwise
        if (precisionBits > 53) {  // random bits below the double's last one
            mpfr_set_d(s, grid, MPFR_RNDN);
            mpfr_set_ui(c, r.next() >> (64 - (precisionBits - 53)), MPFR_RNDN);
            mpfr_mul_2si(c, c, mpfr_get_exp(s.v) - precisionBits, MPFR_RNDN);
            mpfr_add(s, s, c, MPFR_RNDN);
            mpfr_set(g, s, MPFR_RNDN);  // exact: the bits fit
        }
        mpfr_set(b, g, MPFR_RNDN);
        if (midpoints) {  // halfway to the grid's next number up
            mpfr_nextabove(g);
            mpfr_add(b, b, g, MPFR_RNDN);
            mpfr_div_2ui(b, b, 1, MPFR_RNDN);
        }
        mpfr_const_pi(s, MPFR_RNDN);
        return mpfr_cmp(b, s) < 0;  // a narrow grid's rounding of pi lies above pi
    }
}

}  // namespace

void hardAngleInputs(uint64_t seed, std::size_t count, bool midpoints,
                     const std::function<void(double, double)> &use, int precisionBits) {
    Random r(seed);
    thread_local Mpfr b;
    for (std::size_t made = 0; made < count;)
        if (gridTarget(r, midpoints, precisionBits, b) && aimAt(r, b, use)) ++made;
}

void deepAngleInputs(uint64_t seed, std::size_t count, bool midpoints, int fromBits, int toBits,
                     const std::function<void(double, double)> &use) {
    Random r(seed);
    thread_local Mpfr b, angle(400), frame(400), t(400);
    for (std::size_t made = 0; made < count;) {
        if (!gridTarget(r, midpoints, 53, b)) continue;
        aimAt(r, b, [&](double x, double y) {
            // The distance in the frame of the octant: relative to atan(z),
            // z = min(|x|, |y|) / max(|x|, |y|).
            mpfr_set_d(t, std::fabs(y), MPFR_RNDN);
            mpfr_set_d(frame, std::fabs(x), MPFR_RNDN);
            if (mpfr_cmp(t, frame) > 0) mpfr_swap(t, frame);
            mpfr_div(frame, t, frame, MPFR_RNDN);
            mpfr_atan(frame, frame, MPFR_RNDN);
            mpfr_set_d(angle, y, MPFR_RNDN);
            mpfr_set_d(t, x, MPFR_RNDN);
            mpfr_atan2(angle, angle, t, MPFR_RNDN);
            mpfr_abs(angle, angle, MPFR_RNDN);
            mpfr_sub(angle, angle, b, MPFR_RNDN);
            mpfr_div(angle, angle, frame, MPFR_RNDN);
            if (mpfr_zero_p(angle.v)) return;
            const long e = mpfr_get_exp(angle.v);  // |distance| in [2^(e-1), 2^e)
            if (e <= -fromBits && e > -toBits && made < count) {
                use(x, y);
                ++made;
            }
        });
    }
}

namespace {

struct DeepPoint {
    double x, y;
    bool midpoint;
};
constexpr DeepPoint deepPoints[] = {
#include "deep_angles.inc"
};

}  // namespace

void deepAngles(bool midpoints, const std::function<void(double, double)> &use) {
    for (const DeepPoint &p : deepPoints)
        if (p.midpoint == midpoints) use(p.x, p.y);
}

void hardAngleInputsAt(uint64_t seed, std::size_t count, int precision,
                       const std::function<void(double, double)> &use) {
    Random r(seed);
    thread_local Mpfr b;
    for (std::size_t made = 0; made < count;) {
        const double grid = target(r);
        if (grid < 0x1p-40) continue;
        int exponent;
        std::frexp(grid, &exponent);  // grid in [2^(exponent-1), 2^exponent)
        const int top = exponent - 1;
        if (precision <= 53) {
            // grid cut to `precision` bits, or the midpoint above that.
            const double unit = std::ldexp(1.0, top - precision + 1);
            mpfr_set_d(b, std::floor(grid / unit) * unit, MPFR_RNDN);
            if (r.coin()) mpfr_add_d(b, b, unit / 2, MPFR_RNDN);
        } else {
            // Where a 64-bit rounding to nearest stops or starts giving the
            // midpoint between grid and the next double, which the store then
            // rounds to even: the 64-bit midpoints on either side of it,
            // grid + (2^11 +- 1) 2^(top - 64).
            mpfr_set_d(b, grid, MPFR_RNDN);
            mpfr_add_d(b, b, std::ldexp(r.coin() ? 2049.0 : 2047.0, top - 64), MPFR_RNDN);
        }
        if (aimAt(r, b, use)) ++made;
    }
}

void exactQuotientAngles(uint64_t seed, std::size_t count, double fromBits, double toBits, int significandBits,
                         bool beside, const std::function<void(double, double)> &use) {
    Random r(seed);
    // A random odd integer of `bits` bits (1 to 53).
    auto odd = [&](int bits) {
        return bits == 1 ? uint64_t(1) : (uint64_t(1) << (bits - 1)) | (r.next() >> (65 - bits)) | 1;
    };
    for (std::size_t made = 0; made < count;) {
        const int k = significandBits ? significandBits : r.below(6) == 0 ? 1 : 1 + int(r.below(53));
        const uint64_t m = odd(k);
        // D = m 2^q with D^2/3 near 2^-c, c drawn in [fromBits, toBits).
        const double c = fromBits + (toBits - fromBits) * double(r.next() >> 11) * 0x1p-53;
        const int q = int(std::lround((std::log2(3.0) - c) / 2 - std::log2(double(m))));
        const double d = std::ldexp(double(m), q);
        const double closeness = -std::log2(d * d / 3);
        if (!(closeness >= fromBits && closeness < toBits) || d >= 0x1p-50) continue;
        // x: an odd integer of j bits with k + j <= 53 (or 1), so that y = m x
        // is exact.
        const int j = 1 + int(r.below(uint64_t(std::max(1, 53 - k))));
        const uint64_t xi = odd(j), yi = m * xi;
        // Scaled by 2^s: y's last bit at 2^(s + q) >= 2^-1074, x below 2^1024.
        const int lowest = -1074 - q, highest = 1023 - j;
        const int s = r.coin() ? lowest + int(r.below(uint64_t(highest - lowest + 1)))
                               : std::clamp(int(r.below(120)) - 60 - q / 2, lowest, highest);
        double x = std::ldexp(double(xi), s), y = std::ldexp(double(yi), s + q);
        if (std::ldexp(y, -(s + q)) != double(yi)) continue;  // rounded in the subnormal range
        if (beside) switch (r.below(3)) {
            case 0: std::swap(x, y); break;                 // pi/2 - atan(D)
            case 1: std::swap(x, y); x = -x; break;         // pi/2 + atan(D)
            default: x = -x;                                // pi - atan(D)
            }
        use(x, r.coin() ? -y : y);
        ++made;
    }
}

void octantKindInputs(uint64_t seed, std::size_t count, int besideRange,
                      const std::function<void(double, double)> &use) {
    Random r(seed);
    auto scaled = [&](int e) {
        const double v = std::ldexp(1 + double(r.next() >> 12) * 0x1p-52, e);
        return r.coin() ? -v : v;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const double x = scaled(int(r.below(200)) - 100);
        switch (k % 4) {
        case 0: use(x, scaled(int(r.below(200)) - 100)); break;               // anywhere
        case 1: use(x, x * (0.5 + double(r.below(1000)) / 1000)); break;      // turned, |y| near |x|
        case 2: use(std::fabs(x), scaled(std::ilogb(x) - 5 - int(r.below(70)))); break;  // small, own frame
        default: {
            const auto beside = [&] { return scaled(std::ilogb(x) - 5 - int(r.below(uint64_t(besideRange)))); };
            use(r.coin() ? -std::fabs(x) : beside(), r.coin() ? beside() : x);  // next to pi/2, pi
        }
        }
    }
}

}  // namespace tamberlo::test
