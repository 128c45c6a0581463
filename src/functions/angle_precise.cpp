// Stage 2 of atan2: the points stage 1 could not decide, in exact integer
// arithmetic that no rounding mode or precision setting reaches.
//
// Ziv's strategy: the angle is computed first in 128-bit fixed point
// (angle_accurate.cpp, a few hundred nanoseconds, which decides every point
// not within about 2^-116 of the grid), then in 192-bit fixed point
// (angle_deep.cpp, every point not within about 2^-178), and if its
// interval still meets the grid, here with F = 256, then 512, then 1024
// fraction bits: fixed point with W 32-bit limbs, one integer limb and
// F = 32(W-1) fraction bits.
//
// Method, with z = n/d * 2^delta in (0, 1] as stage 1 reduced it:
//  - delta <= -60 (z < 2^-59) and no multiple of pi/2 to add: atan(z) lies
//    in (z - z^3/3, z), less than 2^-119.5 z below z, while z = n/d is either
//    on the grid of 64-bit numbers and midpoints or at least 2^-118 z away
//    from it (d has 53 bits; the argument needs only that the gap exceed
//    z^3/3). So the cell of z decides, found exactly by long division, and a
//    z on the grid gives the cell just below it.
//  - delta <= -5 (z < 2^-4): w = n/d and u = z^2 = w^2 2^(2 delta) <= 2^-8,
//    atan(z) = 2^delta w (1 - u/3 + u^2/5 - ...). With no multiple of pi/2 to
//    add, the frame follows z: w's scale, F bits below z's exponent.
//  - otherwise: the point is turned exactly by atan(i/8), i = round(8z):
//    Y = 8n - i d, X = 8d + i n, atan(z) = atan(i/8) + atan(T), T = Y/X,
//    |T| <= 1/16, and atan(T) = T (1 - T^2/3 + T^4/5 - ...).
// Every product and quotient truncates by less than one unit of 2^-F. The
// series runs until its term is zero; with J terms the error stays below
// 2.7J + 12 units (each term carries at most 2.7 units of truncation, the
// first value w or T one, the dropped tail below 6, the table entry one, and
// pi/2 or pi, 2 or 4 times atan(1), up to four), and the decision allows
// 4J + 20. The proof, which finds 1.21J + 6.4: proofs/stage2.md; the error
// measured at every width: tests/model/stage2_bound_test.cpp.
#include <cstdint>

#include "angle.hpp"
#include "angle_accurate.hpp"
#include "angle_tables.hpp"

namespace tamberlo::angle {
namespace {

// A number of up to 34 limbs; the width in use, w, is passed along (one
// copy of the code serves all three precisions, which keeps the image
// small: this stage runs for about one point in ten thousand).
constexpr int maxLimbs = preciseLimbs;  // 1024 fraction bits

struct Big {
    uint32_t limb[maxLimbs];  // limb[0] least significant, limb[w - 1] the integer part
};

Big zero(int w) {
    Big r;
    for (int k = 0; k < w; ++k) r.limb[k] = 0;
    return r;
}

Big tableEntry(int entry, int w) {
    Big r;
    for (int k = 0; k < w; ++k) r.limb[w - 1 - k] = preciseArctangent[entry][k];
    return r;
}

void add(Big &a, const Big &b, int w) {
    uint64_t carry = 0;
    for (int k = 0; k < w; ++k) {
        carry += uint64_t(a.limb[k]) + b.limb[k];
        a.limb[k] = uint32_t(carry);
        carry >>= 32;
    }
}

// a -= b (a >= b).
void subtract(Big &a, const Big &b, int w) {
    uint64_t borrow = 0;
    for (int k = 0; k < w; ++k) {
        const uint64_t d = uint64_t(a.limb[k]) - b.limb[k] - borrow;
        a.limb[k] = uint32_t(d);
        borrow = d >> 63;
    }
}

// a + e for a small signed e, modulo 2^(32w).
Big offset(Big a, int64_t e, int w) {
    Big b = zero(w);
    const uint64_t m = uint64_t(e < 0 ? -e : e);
    b.limb[0] = uint32_t(m);
    b.limb[1] = uint32_t(m >> 32);
    if (e < 0)
        subtract(a, b, w);
    else
        add(a, b, w);
    return a;
}

// a >> bits, truncated; all of it for bits >= 32w.
void shiftRight(Big &a, int bits, int w) {
    const int limbs = bits / 32, rest = bits % 32;
    for (int k = 0; k < w; ++k) {
        const int from = k + limbs;
        const uint64_t pair = (from < w ? a.limb[from] : 0) |
                              (from + 1 < w ? uint64_t(a.limb[from + 1]) << 32 : 0);
        a.limb[k] = uint32_t(pair >> rest);
    }
}

bool isZero(const Big &a, int w) {
    for (int k = 0; k < w; ++k)
        if (a.limb[k]) return false;
    return true;
}

// a * b, truncated to 32(w - 1) fraction bits.
Big multiply(const Big &a, const Big &b, int w) {
    uint32_t full[2 * maxLimbs];
    for (int k = 0; k < 2 * w; ++k) full[k] = 0;
    for (int i = 0; i < w; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < w; ++j) {
            carry += uint64_t(a.limb[i]) * b.limb[j] + full[i + j];
            full[i + j] = uint32_t(carry);
            carry >>= 32;
        }
        full[i + w] = uint32_t(carry);
    }
    Big r;
    for (int k = 0; k < w; ++k) r.limb[k] = full[k + w - 1];
    return r;
}

// a / d, truncated, for d < 2^16: 16 bits at a time, so that every division
// is a 32-bit one.
Big divide(const Big &a, uint32_t d, int w) {
    Big q;
    uint32_t r = 0;
    for (int k = w - 1; k >= 0; --k) {
        const uint32_t high = (r << 16) | (a.limb[k] >> 16);
        const uint32_t qh = high / d;
        const uint32_t low = ((high - qh * d) << 16) | (a.limb[k] & 0xFFFF);
        const uint32_t ql = low / d;
        r = low - ql * d;
        q.limb[k] = (qh << 16) | ql;
    }
    return q;
}

// num / den truncated to 32(w - 1) fraction bits, by long division one bit
// at a time (num < 2 den, den < 2^62).
Big ratio(uint64_t num, uint64_t den, int w) {
    Big q = zero(w);
    uint64_t r = num;
    if (r >= den) {
        r -= den;
        q.limb[w - 1] = 1;
    }
    for (int k = w - 2; k >= 0; --k) {
        uint32_t bits = 0;
        for (int b = 0; b < 32; ++b) {
            r <<= 1;
            bits <<= 1;
            if (r >= den) {
                r -= den;
                bits |= 1;
            }
        }
        q.limb[k] = bits;
    }
    return q;
}

// t (1 - u/3 + u^2/5 - ...), summed until the term vanishes; counts the terms.
Big oddSeries(const Big &t, const Big &u, int w, int &terms) {
    Big sum = t, term = t;
    for (int j = 1;; ++j) {
        term = multiply(term, u, w);
        if (isZero(term, w)) break;
        const Big part = divide(term, uint32_t(2 * j + 1), w);
        if (j % 2)
            subtract(sum, part, w);
        else
            add(sum, part, w);
        terms = j;
    }
    return sum;
}

int topBit(const Big &a, int w) {
    for (int k = w - 1; k >= 0; --k)
        if (a.limb[k]) return 32 * k + 31 - __builtin_clz(a.limb[k]);
    return -1;
}

// The 64 bits of a from bit position `from` up.
uint64_t bitsFrom(const Big &a, int from, int w) {
    const int k = from / 32, rest = from % 32;
    uint64_t low = 0, high = 0;
    for (int j = 2; j >= 0; --j) {
        high = (high << 32) | (low >> 32);
        low = (low << 32) | (k + j < w ? a.limb[k + j] : 0);
    }
    return rest ? (low >> rest) | (high << (64 - rest)) : low;
}

// The angle with F = 32(w - 1) fraction bits. Returns whether the interval
// decided; `out` holds the rounding of the approximation either way.
bool attempt(const Octant &o, int w, double &out) {
    const int F = 32 * (w - 1);
    const bool relative = o.quarterTurns == 0 && o.delta <= -5;
    Big a;
    int terms = 0;
    if (o.delta <= -5) {
        const Big v = ratio(o.n, o.d, w);
        Big u = multiply(v, v, w);
        shiftRight(u, -2 * o.delta > 32 * w ? 32 * w : -2 * o.delta, w);
        a = oddSeries(v, u, w, terms);
        if (!relative) shiftRight(a, -o.delta > 32 * w ? 32 * w : -o.delta, w);
    } else {
        const uint64_t i = uint64_t(nearestStep(o, 3));
        const uint64_t turned = o.d << -o.delta;
        const uint64_t x = (turned << 3) + i * o.n, a8 = o.n << 3, b = i * turned;
        const Big t = ratio(b > a8 ? b - a8 : a8 - b, x, w);
        const Big arc = oddSeries(t, multiply(t, t, w), w, terms);
        a = tableEntry(int(i), w);
        if (b > a8)
            subtract(a, arc, w);
        else
            add(a, arc, w);
    }
    if (o.quarterTurns != 0) {
        // pi/2 or pi: atan(1) times 2 or 4, exact shifts of its truncation.
        Big c = tableEntry(preciseEntries, w);
        for (int k = 0; k < o.quarterTurns; ++k) add(c, c, w);
        if (o.subtract)
            subtract(c, a, w);
        else
            add(c, a, w);
        a = c;
    }

    const int top = topBit(a, w);
    const int step = top - 64;  // the 64 fraction bits below the leading one
    const uint64_t cell = bitsFrom(a, step, w);
    const int64_t error = 4 * int64_t(terms) + 20;
    out = fromCell(cell, top + (relative ? o.delta - F : -F), o.negative);
    return bitsFrom(offset(a, -error, w), step, w) == cell &&
           bitsFrom(offset(a, error, w), step, w) == cell;
}

}  // namespace

double preciseArctangent2(const Octant &o, int firstStep) {
    if (o.quarterTurns == 0 && o.delta <= -60) {
        // The cell of z = n/d * 2^delta in the binade [2^e, 2^(e+1)): its
        // index is floor(z * 2^(64 - e)) = floor(n * 2^s / d), whose leading
        // one falls off the 64-bit word, leaving the fraction bits.
        const bool atLeastOne = o.n >= o.d;
        const int e = atLeastOne ? o.delta : o.delta - 1;
        uint64_t r = o.n, q = 0;
        for (int k = 0; k <= (atLeastOne ? 64 : 65); ++k) {
            if (k) r <<= 1;
            q <<= 1;
            if (r >= o.d) {
                r -= o.d;
                q |= 1;
            }
        }
        pathTaken(Path::exactTiny);
        if (r != 0) return fromCell(q, e, o.negative);
        // z on the grid: atan(z) lies just below it, in the binade below
        // when z is a power of two.
        return q == 0 ? fromCell(~uint64_t(0), e - 1, o.negative) : fromCell(q - 1, e, o.negative);
    }
    // Step 0 is the 128-bit level, step 1 the 192-bit one, steps 2 to 4 the
    // wider ones.
    // The 192-bit level goes on from the 128-bit one's quotient.
    double out = 0;
    Quotient124 carry;
    if (firstStep <= 0 && accurateArctangent2(o, out, &carry)) {
        pathTaken(Path::precise128);
        return out;
    }
    if (firstStep <= 1 && deepArctangent2(o, out, &carry)) {
        pathTaken(Path::precise192);
        return out;
    }
    constexpr int widths[3] = {9, 17, 33};  // 256, 512, 1024 fraction bits
    constexpr Path paths[3] = {Path::precise256, Path::precise512, Path::precise1024};
    for (int k = firstStep <= 2 ? 0 : firstStep - 2; k < 3; ++k)
        if (attempt(o, widths[k], out)) {
            pathTaken(paths[k]);
            return out;
        }
    // Not decided at 1024 bits (no such point is known): the approximation's
    // own rounding, within 2^-1000 of the angle.
    pathTaken(Path::undecided);
    return out;
}

}  // namespace tamberlo::angle
