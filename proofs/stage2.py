#!/usr/bin/env python3
"""Stage 2's allowance against its proof (proofs/stage2.md).

Reads from src/functions/angle_precise.cpp the decision's allowance
E = A J + B, the widths of the levels, and the constants the proof's cases
rest on (the small-angle limit delta <= -5, the turn by atan(i/8), the
exact-tiny limit delta <= -60 and the cell's 64 bits), and fails if the allowance is below the
proven 1.21 J + 6.4 units for some J, if a case's constant moved, or if
tests/model/stage2_bound_test.cpp (which measures the error) leaves out a
level's width.
"""

import math
import re
import sys
from fractions import Fraction

import source
from source import Drift, one

PROVEN = (Fraction("1.21"), Fraction("6.4"))     # units, J terms: 1.21 J + 6.4
COMMENT = (Fraction("2.7"), Fraction(12))        # the comment's own bound


def main():
    try:
        text = source.read("angle_precise.cpp")
        attempt = source.body(text, "bool attempt(const Octant &o, int w, double &out)")
        a, b = one(r"const int64_t error = ([0-9]+) \* int64_t\(terms\) \+ ([0-9]+);", attempt, "the allowance")
        widths = one(r"constexpr int widths\[3\] = \{([0-9, ]+)\};", text, "the levels' widths")
        one(r"(const bool relative = o\.quarterTurns == 0 && o\.delta <= -5;)", attempt, "the small-angle frame")
        one(r"(if \(o\.delta <= -5\) \{)", attempt, "the small-angle series")
        one(r"(nearestStep\(o, 3\))", attempt, "the turn by atan(i/8)")
        tiny = int(one(r"o\.quarterTurns == 0 && o\.delta <= (-[0-9]+)\)", text, "the exact tiny angles"))
        # The cell: the bits below a's leading one that fromCell reads, the
        # same count in the exact tiny angles' long division.
        cell = int(one(r"const int step = top - ([0-9]+);", attempt, "the cell's bits"))
        precise = source.body(text, "double preciseArctangent2(const Octant &o, int firstStep)")
        one(r"(k <= \(atLeastOne \? %d : %d\))" % (cell, cell + 1), precise, "the exact tiny angles' division")
        stated_gap = (one(r"less than 2\^-([0-9.]+) z below z", source.prose(text), "the tiny angles' gap"))
        stated_grid = int(one(r"or at least 2\^-([0-9]+) z away from it", source.prose(text), "the tiny angles' distance"))
        source.states(text, "delta <= %d (z < 2^%d) and no multiple of pi/2 to add" % (tiny, tiny + 1),
                      "the tiny angles' limit")
        source.states(text, "with J terms the error stays below 2.7J + 12 units", "the comment's bound")
        source.states(text, "and the decision allows 4J + 20", "the comment's allowance")
        test = (source.ROOT / "tests" / "model" / "stage2_bound_test.cpp").read_text()
        tested = one(r"const int widths\[\] = \{([0-9, ]+)\};", test, "the test's widths")
    except Drift as d:
        source.fail(str(d))
    a, b = Fraction(a), Fraction(b)
    # The exact tiny angles: delta <= tiny and n/d < 2 give z < 2^(tiny + 1);
    # atan(z) lies within z^3/3 below z, less than z^2/3 relative. The grid
    # is that of (cell + 1)-bit numbers (numbers of cell bits and their
    # midpoints): with z in [2^e, 2^(e+1)) its points next to z are m 2^k,
    # k >= e - cell, and z - m 2^k = 2^k (n 2^(delta - k) - m d) / d is zero or
    # at least 2^k / d > 2^(e - cell - 53) > 2^-(cell + 54) z (d < 2^53). The
    # cell of z decides while the gap stays below that (proofs/stage2.md).
    gap = Fraction(2) ** (2 * (tiny + 1)) / 3
    grid = Fraction(1, 2 ** (cell + 54))
    ok_tiny = gap < grid and math.log2(gap) <= -float(stated_gap) and grid >= Fraction(1, 2 ** stated_grid)
    print("exact tiny angles (delta <= %d, z < 2^%d): atan(z) within 2^%.2f z below z (stated 2^-%s), the grid of "
          "%d-bit numbers at least 2^%d z away (stated 2^-%d): %s"
          % (tiny, tiny + 1, math.log2(gap), stated_gap, cell + 1, -(cell + 54), stated_grid, "ok" if ok_tiny else "FAILED"))
    widths = [int(w) for w in widths.split(",")]
    tested = {int(w) for w in tested.split(",")}
    ok = True
    # A J + B >= P J + Q for every J >= 0 exactly when A >= P and B >= Q.
    for name, (p, q) in (("proven", PROVEN), ("comment's", COMMENT)):
        good = a >= p and b >= q
        ok &= good
        print("allowance %g J + %g against the %s %g J + %g: %s" % (a, b, name, p, q, "ok" if good else "FAILED"))
    good = COMMENT[0] >= PROVEN[0] and COMMENT[1] >= PROVEN[1]
    ok &= good
    print("the comment's bound holds (at least the proven one): %s" % ("ok" if good else "FAILED"))
    missing = [w for w in widths if w not in tested]
    ok &= not missing
    print("levels of %s limbs (%s fraction bits), all measured by stage2_bound_test: %s"
          % (widths, [32 * (w - 1) for w in widths], "ok" if not missing else "FAILED, missing %s" % missing))
    return 0 if ok and ok_tiny else 1


if __name__ == "__main__":
    sys.exit(main())
