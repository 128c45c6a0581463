#!/usr/bin/env python3
"""tinyQuotient (src/functions/angle.cpp) against its proof (proofs/tiny.md).

Reads from angle.cpp the thresholds the argument rests on (exponent fields
more than 100 apart, delta >= -1021 and a normal y where tinyQuotient is
taken, smallAngle's delta < -100, x > 0 and |y| < x there, every build but
the one where `wide` is the x87 register) and the bounds its comment states
(eps < 2^-200, the grid at least 2^-107 z away, the shifts of the exactness
test), and checks that the code still reads as the argument takes it. Then:

  - the lemma's inequalities, exactly, in rationals;
  - the whole argument on p-bit numbers for p = 4 to 9, exhaustively: for
    every pair of significands and each rounding mode, the code's exactness
    test (modulo 2^(p + 11), as 2^64 is for 53 bits) against the exact one,
    the remainder below d, the shifts, z never a midpoint, and z rounding as
    z (1 - g) does for g the stated gap scaled to p bits (2^-107 at 53 bits:
    2^-(2p + 1));
  - tiny/quotient.g in Gappa, in all four modes: z and y/x normal, the
    division's rounding the 53-bit one, eps below the stated bound.
"""

import os
import sys
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction as F
from pathlib import Path

import source
from source import Drift, one
from stage1 import MODES, fill, run_gappa

HERE = Path(__file__).resolve().parent / "tiny"
JOBS = max(1, int(os.environ.get("JOBS", "4")))
P = 53  # the double's significand bits
WORD = 64  # the exactness test compares 64-bit words


def read_code():
    angle = source.read("angle.cpp")
    prose = source.prose(angle)
    c = {}
    into = source.body(angle, "inline void angleInto(const double *py, const double *px, double &out)")
    gap, twice = one(r"if \(\(hy >> 20\) - \(hx >> 20\) \+ ([0-9]+) > ([0-9]+)u\) \[\[unlikely\]\] \{", into,
                     "the tiny ratios' test")
    c["THRESH"] = int(gap)
    if int(twice) != 2 * c["THRESH"]:
        raise Drift("the tiny ratios' test takes fields %s apart one way and %s the other" % (gap, int(twice) - int(gap)))
    ratio = source.body(angle, "void tinyRatio(const double *py, const double *px, double &out)")
    one(r"(if \(swap \|\| bx >> 63\) \{)", ratio, "pi/2 or pi alone unless |y| < x, x > 0")
    one(r"(if constexpr \(!nativeWide\))", ratio, "tinyQuotient only where wide is double")
    c["LEAST"] = int(one(r"if \(o\.delta >= (-[0-9]+) && \(by & ~signBit\) >> 52 != 0 && tinyQuotient\(\*py, \*px, o, out\)\) \{",
                         ratio, "tinyQuotient's conditions"))
    small = source.body(angle, "bool smallAngle(const Octant &o, double &out)")
    for pattern, what in ((r"if \(o\.delta < (-[0-9]+) && o\.quarterTurns != 0\) \{", "tinyTurn's limit"),
                          (r"if \(o\.quarterTurns == 0 && o\.delta < (-[0-9]+)\) \{", "the tiny angles' limit")):
        limit = int(one(pattern, small, what))
        if limit != -c["THRESH"]:
            raise Drift("%s is delta < %d, the tiny ratios' test %d" % (what, limit, -c["THRESH"]))
    quotient = source.body(angle, "inline bool tinyQuotient(double y, double x, const Octant &o, double &out)")
    for piece in ("const double th = y / x;",
                  "const fixed::Parts t = fixed::decompose(fixed::bitsOf(th) & ~signBit);",
                  "if ((o.n << (o.delta - t.exponent)) == o.d * t.significand) [[unlikely]]",
                  "return false;", "out = th;"):
        if piece not in quotient:
            raise Drift("tinyQuotient: the code no longer reads %r" % piece)
    c["EPS"] = int(one(r"atan\(z\) = z \(1 - eps\), 0 < eps < z\^2/3 < 2\^-([0-9]+)\.", prose, "the comment's eps"))
    c["GAP"] = int(one(r"it lies at least 2\^-([0-9]+) z away from every point of the grid of doubles and midpoints",
                       prose, "the comment's gap"))
    shifts = one(r"k = e - delta \(-([0-9]+) or -([0-9]+), -([0-9]+) when th rounds up to the next binade\)", prose,
                 "the comment's shifts")
    c["SHIFTS"] = sorted(int(s) for s in shifts)
    for sentence in ("the quotient above 2^(delta-1), at least 2^-1022: normal,", "z = n/d 2^delta with d < 2^53 is never a midpoint",
                     "its words agree modulo 2^64 only when it is zero.", "proofs/tiny.md"):
        source.states(angle, sentence, "tinyQuotient's comment")
    return c


def rounded(num, den, p, mode):
    """num/den > 0 rounded to p bits in `mode` (unbounded exponent): (m, e)
    with the result m 2^e, m in [2^(p-1), 2^p)."""
    e = num.bit_length() - den.bit_length()
    if (num << max(0, -e)) < (den << max(0, e)):
        e -= 1  # now 2^e <= num/den < 2^(e+1)
    shift = p - 1 - e
    q, r = divmod(num << shift if shift >= 0 else num, den if shift >= 0 else den << -shift)
    if mode == "up":
        q += r != 0
    elif mode == "ne":
        q += 2 * r > (den if shift >= 0 else den << -shift) or (2 * r == (den if shift >= 0 else den << -shift) and q & 1)
    if q == 1 << p:
        q, shift = q >> 1, shift - 1
    return q, -shift


def on_grid(num, den, bits):
    """Whether num/den > 0 has at most `bits` significant bits."""
    m, e = rounded(num, den, bits, "dn")
    return F(m) * F(2) ** e == F(num, den)


def model(p, gap):
    """The argument on p-bit numbers (delta = 0, z = n/d in (1/2, 2)): the
    failures found, as strings."""
    bad = []
    word = 1 << (p + WORD - P)
    for n in range(1 << (p - 1), 1 << p):
        for d in range(1 << (p - 1), 1 << p):
            exact = on_grid(n, d, p)
            if not exact and on_grid(n, d, p + 1):
                bad.append("p = %d: %d/%d is a midpoint" % (p, n, d))
            for mode in MODES:
                m, e = rounded(n, d, p, mode)
                k = -e  # delta - e with delta = 0
                if k not in (p - 2, p - 1, p):
                    bad.append("p = %d, %s: %d/%d shifts by %d" % (p, mode, n, d, k))
                remainder = (n << k) - d * m
                if abs(remainder) >= d:
                    bad.append("p = %d, %s: %d/%d leaves %d" % (p, mode, n, d, remainder))
                test = ((n << k) % word) == ((d * m) % word)  # the code's test, modulo its word
                if test != exact:
                    bad.append("p = %d, %s: %d/%d tested %s" % (p, mode, n, d, "exact" if test else "inexact"))
                if not exact and rounded(n * ((1 << gap) - 1), d << gap, p, mode) != (m, e):
                    bad.append("p = %d, %s: %d/%d and %d/%d (1 - 2^-%d) round apart" % (p, mode, n, d, n, d, gap))
    return bad


def main():
    try:
        c = read_code()
    except Drift as d:
        source.fail(str(d))
    ok = True

    def check(what, good):
        nonlocal ok
        ok &= good
        print("%s: %s" % (what, "ok" if good else "FAILED"))

    thresh, eps, gap, least = c["THRESH"], c["EPS"], c["GAP"], c["LEAST"]
    # delta <= -(thresh + 1), z < 2^(delta + 1) <= 2^-thresh: eps < z^2/3.
    check("eps < z^2/3 < 2^-%d / 3, below the stated 2^-%d" % (2 * thresh, eps), F(1, 2 ** (2 * thresh)) / 3 <= F(1, 2 ** eps))
    # The grid's distance, relative to 2^E: at least 2^-53 / d, d <= 2^53 - 1,
    # and z < 2^(E + 1).
    check("the grid at least 2^-53/(2^53 - 1) 2^E > 2^-%d z away (z < 2^(E+1)), stated 2^-%d z" % (2 * P + 1, gap),
          F(1, 2 ** P) / (2 ** P - 1) >= 2 * F(1, 2 ** gap))
    check("z eps < 2^-%d z within the gap 2^-%d z" % (eps, gap), eps >= gap)
    check("z > 2^(delta - 1) >= 2^%d for delta >= %d: normal" % (least - 1, least), least - 1 >= -1022)
    check("the exactness test's shifts %s (stated) below %d, the remainder below d < 2^%d < 2^%d" % (c["SHIFTS"], WORD, P, WORD),
          c["SHIFTS"] == [P - 2, P - 1, P] and max(c["SHIFTS"]) < WORD and P < WORD)
    # The argument on p-bit numbers, the stated gap scaled: 2^-gap at 53
    # bits is 2^-(gap - 2 (53 - p)) at p bits.
    with ThreadPoolExecutor(max_workers=JOBS) as pool:
        found = list(pool.map(lambda p: model(p, gap - 2 * (P - p)), range(4, 10)))
    bad = [b for f in found for b in f]
    check("the argument on p-bit numbers, p = 4 to 9, every significand pair and mode (the gap 2^-(2p + %d))"
          % (gap - 2 * P), not bad)
    for b in bad[:10]:
        print("  " + b)
    template = (HERE / "quotient.g").read_text()
    texts = [fill(template, {"MODE": m, "THRESH": str(thresh), "LEAST": str(least), "FIRST": str(thresh + 1),
                             "EPS": str(eps), "BOUND": "?"}) for m in MODES]
    with ThreadPoolExecutor(max_workers=JOBS) as pool:
        results = list(pool.map(run_gappa, texts))
    worst = F(0)
    for mode, (good, bounds, out, name) in zip(MODES, results):
        if not good or not bounds:
            ok = False
            print("tiny/quotient.g, %s: Gappa FAILED (%s)\n%s" % (mode, name, "\n".join(out.splitlines()[-12:])))
            continue
        worst = max(worst, max(bounds))
    check("tiny/quotient.g, all four modes: z and y/x normal, y/x within 2^-52 of z (the 53-bit rounding: proved %s), "
          "eps below 2^-%d" % ("2^-%d" % ((1 / worst).numerator.bit_length() - 1) if worst else "-", eps),
          0 < worst <= F(1, 2 ** (P - 1)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
