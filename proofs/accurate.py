#!/usr/bin/env python3
"""The 128-bit level of stage 2 against its proof (proofs/accurate.md).

Reads from src/functions/angle_accurate.cpp the constants the written proof
rests on: the fraction bits (124), the quotient's digits (40 + 42 + 42, the
final check of the remainder below X), the series' rule for its terms (the
least J with m (J + 1) >= 126 for u < 2^-m, m >= 4 checked) and the 64-bit
inner sums (from k = ceil(64/m), u and the coefficients moved down by
124 - 64 bits), the shift of a small angle beside pi/2 or pi, the cell's 64
bits and the allowances (16 units; 16 2^s + 8 or 16 units of 2^-188).
Then it adds the proof's bounds, exactly, in rationals, and fails if the
comment's "below 10 units" or the allowance is below what the proof gives
for a case, or if a constant moved.
"""

import sys
from fractions import Fraction as F

import source
from source import Drift, one


def main():
    try:
        text = source.read("angle_accurate.cpp")
        fraction = int(one(r"constexpr int fraction = ([0-9]+);", text, "the fraction bits"))
        cell = int(one(r"constexpr int cellBits = ([0-9]+);", text, "the cell's bits"))
        quotient = source.body(text, "TAMBERLO_OUT_OF_LINE bool quotient(uint64_t y, uint64_t x, Word &q)")
        digits = [int(s) for s in one(r"for \(const int s : \{([0-9, ]+)\}\)", quotient, "the digits").split(",")]
        one(r"(if \(!\(r \+ oneX < twoX\)\) return false;)", quotient, "the final remainder check")
        series = source.body(text, "TAMBERLO_OUT_OF_LINE bool series(Word q, Word u, Word &out)")
        one(r"(const int m = fraction - bitLength\(u \+ Word\{0, 2\}\);)", series, "u's bound")
        least_m = int(one(r"if \(m < ([0-9]+)\) return false;", series, "the check of u"))
        tail_bits = int(one(r"const int terms = \(([0-9]+) \+ m - 1\) / m;", series, "the number of terms"))
        inner = int(one(r"const int k = \(([0-9]+) \+ m - 1\) / m;", series, "the inner sums' start"))
        up, down = (int(b) for b in one(r"auto top64 = \[\]\(Word w\) \{ return \(w\.hi << ([0-9]+)\) \| \(w\.lo >> ([0-9]+)\); \};",
                                       series, "the 64-bit words' bits"))
        if up + down != 64:
            raise Drift("top64 takes bits %d.. of a Word, not a 64-bit word" % down)
        one(r"(const uint64_t u64 = top64\(u\);)", series, "u in 64 bits")
        one(r"(auto coefficient = \[&\]\(int i\) \{ return top64\(coefficients\.c\[i\]\); \};)", series,
            "the coefficients in 64 bits")
        one(r"(s = Word\{t >> %d, t << %d\};)" % (64 - down, down), series, "the inner sum moved up")
        whole = source.body(text, "bool accurateArctangent2(const Octant &o, double &out)")
        allowed = int(one(r"allowed\{\{0, ([0-9]+)\}, 0\};", whole, "the allowance"))
        shifted = one(r"allowed = \{\{0, 0\}, s >= 0 \? \(uint64_t\(([0-9]+)\) << s\) \+ ([0-9]+) : ([0-9]+)\};",
                      whole, "the allowance beside pi/2 or pi")
        one(r"(const int s = 64 \+ o\.delta;)", whole, "the shift beside pi/2 or pi")
        one(r"(const bool relative = o\.quarterTurns == 0 && o\.delta <= -5;)", whole, "the small-angle frame")
        one(r"(const int step = top - cellBits;)", whole, "the cell")
        one(r"(nearestStep\(o, 3\))", whole, "the turn by atan(i/8)")
        stated = F(one(r"In all the error stays below ([0-9]+) units", source.prose(text), "the comment's bound"))
        source.states(text, "The decision allows %d units." % allowed, "the comment's allowance")
    except Drift as d:
        source.fail(str(d))
    ok = True

    def check(what, good):
        nonlocal ok
        ok &= good
        print("%s: %s" % (what, "ok" if good else "FAILED"))

    check("the quotient's digits %s make %d fraction bits, checked in integers to within one unit"
          % (digits, fraction), sum(digits) == fraction)
    # The series: u < 2^-m with m >= least_m, J + 1 = ceil(tail_bits / m)
    # terms; the tail below q u^(J+1) / (2J + 3) < 2^(1 - tail_bits), at most
    # half a unit when tail_bits >= fraction + 2.
    ub = F(1, 2 ** least_m)
    tail = F(2) ** (1 - tail_bits) * 2 ** fraction
    check("u < 2^-%d, the tail below %s units" % (least_m, float(tail)), least_m >= 4 and tail <= F(1, 2))
    # |U - u|: a small angle's v within 1 unit, v^2 within 4 + 1 (v < 2), the
    # product's floor, the shift by -2 delta >= 10 bits and its floor: below
    # 1 + 5.01/1024; a turned point's t within 1, t^2 within 2T + 1 (T < 1/4
    # while u < 2^-4), the floor: below 1.51.
    du = max(1 + F(501, 100) / 1024, 1 + 2 * F(1, 4) + F(1, 100))
    # Horner: e_j <= 2 (coefficient, product) + U e_(j+1) + sigma_(j+1) |U - u|,
    # sigma_(j+1) <= 1/3 (an alternating sum from 1/(2j + 3)); its limit:
    e = (2 + du / 3) / (1 - ub)
    # The inner sums in 64-bit words (units of 2^-64): u and the
    # coefficients truncated there, |U64 - u| < 1 + |U - u| 2^-60, the same
    # recursion; moved up by 2^60 and multiplied by u^k < 2^-64 (m k >= 64)
    # on the way to s_0.
    du64 = 1 + du / 2 ** down
    e64 = (2 + du64 / 3) / (1 - ub)
    check("the inner sums start where u^k < 2^-%d" % (fraction - down), inner >= fraction - down)
    e0 = e + e64 * F(2) ** down * F(1, 2 ** inner)
    # a = q S: the product's floor, |q - value| S (S <= 1), q e_0, the tail.
    small = 1 + 1 + 2 * e0 + F(1, 2)             # v < 2
    turned = 1 + 1 + F(1, 4) * e0 + F(1, 2) + 1  # T < 1/4, and the table entry (below 1)
    pi = F(4, 2 ** 64)                           # pi/2 or pi from 188 bits: 4 units of 2^-188
    print("Horner's partial sums within %.3f units (%.3f in the 64-bit words)" % (float(e0), float(e64)))
    cases = (("small angle in its own frame (units of 2^(delta - %d))" % fraction, small, F(allowed)),
             ("turned point, with pi/2 or pi", turned + pi, F(allowed)),
             # beside pi/2 or pi, units of 2^-188: the shift by s = 64 + delta
             # (exact for s >= 0, one floor for s < 0), and pi's 4
             ("small angle beside pi/2 or pi, s >= 0 (units of 2^-188, at s = 0, the worst)", small + 4, F(int(shifted[0])) + int(shifted[1])),
             ("small angle beside pi/2 or pi, s < 0 (units of 2^-188)", small / 2 + 1 + 4, F(int(shifted[2]))))
    for name, bound, allow in cases:
        check("%s: below %.3f units, allowed %s" % (name, float(bound), allow), bound < allow)
    check("the comment's %s units at least the proved %.3f, below the allowance %d"
          % (stated, float(max(small, turned + pi)), allowed), max(small, turned + pi) <= stated < allowed)
    check("the cell of %d bits below the leading one: the grid of %d-bit numbers, every x87 precision's"
          % (cell, cell + 1), cell >= 64)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
