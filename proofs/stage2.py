#!/usr/bin/env python3
"""Stage 2's allowance against its proof (proofs/stage2.md).

Reads from src/functions/angle_precise.cpp the decision's allowance
E = A J + B, the widths of the levels, and the constants the proof's cases
rest on (the small-angle limit delta <= -5, the turn by atan(i/8), the
exact-tiny limit delta <= -60 and the cell's 64 bits), evaluates the written
proof's recurrences exactly for every term count a level can take (the
proof's steps themselves are argued on paper, not by machine), and fails if
a bound they give exceeds 1.21 J + 6.4 units (1.21 J + 2.1 in a small
angle's own frame) or reaches the allowance for some J, if a case's
constant moved, or if tests/model/stage2_bound_test.cpp (which measures the
error) leaves out a level's width.
"""

import math
import re
import sys
from fractions import Fraction

import source
from source import Drift, one

PROVEN = (Fraction("1.21"), Fraction("6.4"))     # units, J terms: 1.21 J + 6.4
RELATIVE = (Fraction("1.21"), Fraction("2.1"))   # a small angle in its own frame
COMMENT = (Fraction("2.7"), Fraction(12))        # the comment's own bound
SMALL = -5   # the small-angle series from delta <= SMALL (read from the code below)
TURN = 3     # the turn by atan(i/2^TURN)


def series_error(t_max, u_max, eps_u, terms):
    """stage2.md's bound, in units, on the series with `terms` terms: t within
    one unit (a floored quotient), each term floor(term U) within
    e_j <= 1 + e_(j-1) u + T_(j-1) |eps_U| of T_j = t_max u^j, each part
    floor(term / (2j + 1)) within 1 + e_j / (2j + 1), and the alternating
    tail below T_(J+1) / (2J + 3) with T_(J+1) <= 1 + e_J u + T_J |eps_U|
    (floor(term_J U) = 0). Every bound rises with u and T, so their largest
    values bound every point."""
    e, total = Fraction(1), Fraction(1)
    for j in range(1, terms + 1):
        e = 1 + e * u_max + t_max * u_max ** (j - 1) * eps_u
        total += 1 + e / (2 * j + 1)
    tail = (1 + e * u_max + t_max * u_max ** terms * eps_u) / (2 * terms + 3)
    return total + tail


def bounds(terms):
    """stage2.md's three cases for J = terms: (a small angle in its own
    frame, a small angle with pi/2 or pi, a turned point with the table and
    pi/2 or pi), evaluated exactly."""
    # Small angle: t = floor(w), w < 2, u = w^2 2^(2 delta) <= 4 2^(2 SMALL);
    # U = floor(floor(v^2) 2^(2 delta)): v^2 within 4 units of w^2 and its
    # floor one more, scaled by 2^(2 delta), then the shift's floor.
    scale = Fraction(1, 2 ** (-2 * SMALL))
    own = series_error(Fraction(2), 4 * scale, 1 + 5 * scale, terms)
    # pi/2 or pi (four times atan(1)'s floored entry) beside a shifted by
    # -delta >= -SMALL bits, with the shift's floor.
    beside = 4 + 1 + own / 2 ** -SMALL
    # Turned point: T <= 2^-(TURN+1) (1 + 2^-40), t = floor(T), U = floor(t^2),
    # within 2T + 1 of T^2; T_j = T^(2j+1); the table entry one unit, pi 4.
    t = Fraction(1, 2 ** (TURN + 1)) * (1 + Fraction(1, 2 ** 40))
    turned = series_error(t, t * t, 1 + 2 * t, terms) + 1 + 4
    return own, beside, turned


def main():
    try:
        text = source.read("angle_precise.cpp")
        attempt = source.body(text, "bool attempt(const Octant &o, int w, double &out)")
        a, b = one(r"const int64_t error = ([0-9]+) \* int64_t\(terms\) \+ ([0-9]+);", attempt, "the allowance")
        widths = one(r"constexpr int widths\[3\] = \{([0-9, ]+)\};", text, "the levels' widths")
        one(r"(const bool relative = o\.quarterTurns == 0 && o\.delta <= %d;)" % SMALL, attempt,
            "the small-angle frame")
        one(r"(if \(o\.delta <= %d\) \{)" % SMALL, attempt, "the small-angle series")
        one(r"(nearestStep\(o, %d\))" % TURN, attempt, "the turn by atan(i/8)")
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
    # The written proof's recurrences, for every term count a level can
    # take: term J is nonzero only while T_J = t u^J (t < 2, u <= 2^-8)
    # reaches one unit of 2^-F, so J <= (F + 1) / 8.
    most = max((32 * (w - 1) + 1) // 8 for w in widths) + 1
    worst = {name: (0, Fraction(0)) for name in ("own", "beside", "turned")}
    held = True
    for j in range(most + 1):
        own, beside, turned = bounds(j)
        for name, value, (p, q) in (("own", own, RELATIVE), ("beside", beside, PROVEN), ("turned", turned, PROVEN)):
            held &= value <= p * j + q and value < a * j + b
            ratio = value / (p * j + q)
            if ratio > worst[name][1]:
                worst[name] = (j, ratio)
    ok &= held
    print("the written proof's recurrences for J = 0 to %d terms, exactly: a small angle in its own frame within "
          "1.21 J + 2.1 (worst %.4f of it, J = %d), beside pi/2 or pi and a turned point within 1.21 J + 6.4 "
          "(worst %.4f, J = %d; %.4f, J = %d), all below the allowance %g J + %g: %s"
          % (most, float(worst["own"][1]), worst["own"][0], float(worst["beside"][1]), worst["beside"][0],
             float(worst["turned"][1]), worst["turned"][0], a, b, "ok" if held else "FAILED"))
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
