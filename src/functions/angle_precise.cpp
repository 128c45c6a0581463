// Stage 2 of atan2: the points stage 1 could not decide, in exact integer
// arithmetic that no rounding mode or precision setting reaches.
//
// Numbers are fixed point with W 32-bit limbs: one integer limb and F = 32(W-1)
// fraction bits. Ziv's strategy: the angle is computed with F = 256, and if
// its interval still meets the grid, again with 512, then 1024 bits.
//
// Method, with z = n/d * 2^delta in (0, 1] as stage 1 reduced it:
//  - z < 2^-60 and no multiple of pi/2 to add: atan(z) lies in
//    (z - z^3/3, z), less than 2^-120 z below z, while z = n/d is either on
//    the grid or at least 2^-107 z away from it (n and d have 53 bits). So the
//    cell of z decides, found exactly by long division, and a z on the grid
//    gives the cell just below it.
//  - delta <= -5 (z < 2^-4): w = n/d and u = z^2 = w^2 2^(2 delta) <= 2^-8,
//    atan(z) = 2^delta w (1 - u/3 + u^2/5 - ...). With no multiple of pi/2 to
//    add, the frame follows z: w's scale, F bits below z's exponent.
//  - otherwise: the point is turned exactly by atan(i/8), i = round(8z):
//    Y = 8n - i d, X = 8d + i n, atan(z) = atan(i/8) + atan(T), T = Y/X,
//    |T| <= 1/16, and atan(T) = T (1 - T^2/3 + T^4/5 - ...).
// Every product and quotient truncates by less than one unit of 2^-F. The
// series runs until its term is zero; with J terms the error stays below
// 2J + 7 units (each term carries at most 2.7 units of truncation, the
// first value w or T one, the dropped tail below 6, the table entry and the
// multiple of pi/2 one each), and the decision allows 4J + 20.
#include <cstdint>

#include "angle.hpp"
#include "angle_tables.hpp"

namespace tamberlo::angle {
namespace {

template <int W>
struct Big {
    static constexpr int fractionBits = 32 * (W - 1);
    uint32_t limb[W] = {};  // limb[0] least significant, limb[W - 1] the integer part
};

template <int W>
Big<W> tableEntry(int entry) {
    Big<W> r;
    for (int k = 0; k < W; ++k) r.limb[W - 1 - k] = preciseArctangent[entry][k];
    return r;
}

template <int W>
void add(Big<W> &a, const Big<W> &b) {
    uint64_t carry = 0;
    for (int k = 0; k < W; ++k) {
        carry += uint64_t(a.limb[k]) + b.limb[k];
        a.limb[k] = uint32_t(carry);
        carry >>= 32;
    }
}

// a -= b (a >= b).
template <int W>
void subtract(Big<W> &a, const Big<W> &b) {
    uint64_t borrow = 0;
    for (int k = 0; k < W; ++k) {
        const uint64_t d = uint64_t(a.limb[k]) - b.limb[k] - borrow;
        a.limb[k] = uint32_t(d);
        borrow = d >> 63;
    }
}

// a + e for a small signed e, modulo 2^(32W).
template <int W>
Big<W> offset(Big<W> a, int64_t e) {
    Big<W> b;
    const uint64_t m = uint64_t(e < 0 ? -e : e);
    b.limb[0] = uint32_t(m);
    b.limb[1] = uint32_t(m >> 32);
    if (e < 0)
        subtract(a, b);
    else
        add(a, b);
    return a;
}

template <int W>
void shiftRight(Big<W> &a, int bits) {
    const int limbs = bits / 32, rest = bits % 32;
    for (int k = 0; k < W; ++k) {
        const int from = k + limbs;
        const uint64_t pair = (from < W ? a.limb[from] : 0) |
                              (from + 1 < W ? uint64_t(a.limb[from + 1]) << 32 : 0);
        a.limb[k] = uint32_t(pair >> rest);
    }
}

template <int W>
bool isZero(const Big<W> &a) {
    for (uint32_t l : a.limb)
        if (l) return false;
    return true;
}

// a * b, truncated to F fraction bits.
template <int W>
Big<W> multiply(const Big<W> &a, const Big<W> &b) {
    uint32_t full[2 * W] = {};
    for (int i = 0; i < W; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < W; ++j) {
            carry += uint64_t(a.limb[i]) * b.limb[j] + full[i + j];
            full[i + j] = uint32_t(carry);
            carry >>= 32;
        }
        full[i + W] = uint32_t(carry);
    }
    Big<W> r;
    for (int k = 0; k < W; ++k) r.limb[k] = full[k + W - 1];
    return r;
}

// a / d, truncated, for d < 2^16: 16 bits at a time, so that every division
// is a 32-bit one.
template <int W>
Big<W> divide(const Big<W> &a, uint32_t d) {
    Big<W> q;
    uint32_t r = 0;
    for (int k = W - 1; k >= 0; --k) {
        const uint32_t high = (r << 16) | (a.limb[k] >> 16);
        const uint32_t qh = high / d;
        const uint32_t low = ((high - qh * d) << 16) | (a.limb[k] & 0xFFFF);
        const uint32_t ql = low / d;
        r = low - ql * d;
        q.limb[k] = (qh << 16) | ql;
    }
    return q;
}

// num / den truncated to F fraction bits, by long division one bit at a time
// (num < 2 den, den < 2^62).
template <int W>
Big<W> ratio(uint64_t num, uint64_t den) {
    Big<W> q;
    uint64_t r = num;
    if (r >= den) {
        r -= den;
        q.limb[W - 1] = 1;
    }
    for (int k = W - 2; k >= 0; --k) {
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
template <int W>
Big<W> oddSeries(const Big<W> &t, const Big<W> &u, int &terms) {
    Big<W> sum = t, term = t;
    for (int j = 1;; ++j) {
        term = multiply(term, u);
        if (isZero(term)) break;
        const Big<W> part = divide(term, uint32_t(2 * j + 1));
        if (j % 2)
            subtract(sum, part);
        else
            add(sum, part);
        terms = j;
    }
    return sum;
}

template <int W>
int topBit(const Big<W> &a) {
    for (int k = W - 1; k >= 0; --k)
        if (a.limb[k]) return 32 * k + 31 - __builtin_clz(a.limb[k]);
    return -1;
}

// The 64 bits of a from bit position `from` up.
template <int W>
uint64_t bitsFrom(const Big<W> &a, int from) {
    const int k = from / 32, rest = from % 32;
    uint64_t low = 0, high = 0;
    for (int j = 2; j >= 0; --j) {
        high = (high << 32) | (low >> 32);
        low = (low << 32) | (k + j < W ? a.limb[k + j] : 0);
    }
    return rest ? (low >> rest) | (high << (64 - rest)) : low;
}

// The angle with F fraction bits. Returns whether the interval decided;
// `out` holds the rounding of the approximation either way.
template <int W>
bool attempt(const Octant &o, double &out) {
    constexpr int F = Big<W>::fractionBits;
    const bool relative = o.quarterTurns == 0 && o.delta <= -5;
    Big<W> a;
    int terms = 0;
    if (o.delta <= -5) {
        const Big<W> w = ratio<W>(o.n, o.d);
        Big<W> u = multiply(w, w);
        shiftRight(u, -2 * o.delta > 32 * W ? 32 * W : -2 * o.delta);
        a = oddSeries(w, u, terms);
        if (!relative) shiftRight(a, -o.delta > 32 * W ? 32 * W : -o.delta);
    } else {
        const uint64_t i = uint64_t(nearestStep(o, 3));
        const uint64_t turned = o.d << -o.delta;
        const uint64_t x = (turned << 3) + i * o.n, a8 = o.n << 3, b = i * turned;
        const Big<W> t = ratio<W>(b > a8 ? b - a8 : a8 - b, x);
        const Big<W> arc = oddSeries(t, multiply(t, t), terms);
        a = tableEntry<W>(int(i));
        if (b > a8)
            subtract(a, arc);
        else
            add(a, arc);
    }
    if (o.quarterTurns != 0) {
        Big<W> c = tableEntry<W>(preciseEntries + (o.quarterTurns == 1 ? halfPiEntry : piEntry));
        if (o.subtract)
            subtract(c, a);
        else
            add(c, a);
        a = c;
    }

    const int top = topBit(a);
    const int step = top - 53;
    const uint64_t cell = bitsFrom(a, step);
    const int64_t error = 4 * int64_t(terms) + 20;
    out = fromCell(cell, top + (relative ? o.delta - F : -F), o.negative);
    return bitsFrom(offset(a, -error), step) == cell && bitsFrom(offset(a, error), step) == cell;
}

}  // namespace

double preciseArctangent2(const Octant &o, int firstStep) {
    if (o.quarterTurns == 0 && o.delta <= -60) {
        // The cell of z = n/d * 2^delta in the binade [2^e, 2^(e+1)): its
        // index is floor(z * 2^(53 - e)) = floor(n * 2^s / d).
        const bool atLeastOne = o.n >= o.d;
        const int e = atLeastOne ? o.delta : o.delta - 1;
        uint64_t r = o.n, q = 0;
        for (int k = 0; k <= (atLeastOne ? 53 : 54); ++k) {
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
        constexpr uint64_t lowest = uint64_t(1) << 53;
        return q == lowest ? fromCell(2 * lowest - 1, e - 1, o.negative)
                           : fromCell(q - 1, e, o.negative);
    }
    double out;
    if (firstStep <= 0 && attempt<9>(o, out)) {
        pathTaken(Path::precise256);
        return out;
    }
    if (firstStep <= 1 && attempt<17>(o, out)) {
        pathTaken(Path::precise512);
        return out;
    }
    if (attempt<33>(o, out)) {
        pathTaken(Path::precise1024);
        return out;
    }
    // Not decided at 1024 bits (no such point is known): the approximation's
    // own rounding, within 2^-1000 of the angle.
    pathTaken(Path::undecided);
    return out;
}

}  // namespace tamberlo::angle
