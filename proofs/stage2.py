#!/usr/bin/env python3
"""Stage 2's allowance against its proof (proofs/stage2.md).

Reads from src/functions/angle_precise.cpp the decision's allowance
E = A J + B, the widths of the levels, and the constants the proof's cases
rest on (the small-angle limit delta <= -5, the turn by atan(i/8), the
exact-tiny limit delta <= -60), and fails if the allowance is below the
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
        source.states(text, "with J terms the error stays below 2.7J + 12 units", "the comment's bound")
        source.states(text, "and the decision allows 4J + 20", "the comment's allowance")
        test = (source.ROOT / "tests" / "model" / "stage2_bound_test.cpp").read_text()
        tested = one(r"const int widths\[\] = \{([0-9, ]+)\};", test, "the test's widths")
    except Drift as d:
        source.fail(str(d))
    a, b = Fraction(a), Fraction(b)
    # The exact tiny angles: delta <= tiny and n/d < 2 give z < 2^(tiny + 1);
    # atan(z) lies within z^3/3 below z, less than z^2/3 relative; z is on
    # the grid or at least 2^-107 z from it (proofs/stage2.md), so the cell of
    # z decides while the gap stays below 2^-107 z.
    gap = Fraction(2) ** (2 * (tiny + 1)) / 3
    print("exact tiny angles (delta <= %d, z < 2^%d): atan(z) within 2^%.2f z below z, the grid at least "
          "2^-107 z away: %s" % (tiny, tiny + 1, math.log2(gap), "ok" if gap < Fraction(1, 2 ** 107) else "FAILED"))
    ok_tiny = gap < Fraction(1, 2 ** 107)
    if source.states_soft(text, "z < 2^-60 and no multiple of pi/2 to add") and \
            source.states_soft(text, "less than 2^-120 z below z"):
        print("  SLIP, known (issue 18, slip 1): the comment says z < 2^-60 and 2^-120 z; the path is taken "
              "for z < 2^%d and the gap reaches 2^%.2f z" % (tiny + 1, math.log2(gap)))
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
