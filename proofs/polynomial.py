#!/usr/bin/env python3
"""The arctangent polynomial of stage 1, bounded with Sollya's supnorm.

Stage 1 (src/functions/angle.cpp) writes atan(T) = T + p(T) for the reduced
|T| <= a, p odd of degree 9 with double coefficients. Read from the source:
the coefficients (the constexpr doubles of `oddTerms`, named by the degree
table below) and the reduced interval, a = 1/(2 fastEntries) of the table of
atan(i/fastEntries), widened by 2^-42 where i comes from z in floating point
(32-bit targets).

Proved, rigorously (supnorm: an interval that encloses the supremum):
  1. the series as the comment writes it, with exact coefficients
     (-1)^k/(2k+1), is within TRUNCATION |T| of atan(T) on [-a, a];
  2. every coefficient is within 2^-53 (relative) of its exact value, as the
     evaluation's budget takes it;
  3. the polynomial with the code's own double coefficients is within
     APPROXIMATION |T| of atan(T) on [-a, a]. No proof takes this one:
     stage 1's budget (stage1.py) takes the truncation (1.), and poly.g
     bounds the evaluation, the coefficients' rounding included, against
     the series with exact coefficients. It stays as a cross-check of the
     two.
Both supnorms are relative to atan(T), which is at most |T| in size, so they
bound the error relative to |T| as well.
"""

import sys
from fractions import Fraction

import source
import sollya
from source import Drift

# The coefficients of p by degree, as angle.cpp names them. A new polynomial
# names its coefficients here (and states its bounds below).
DEGREES = {3: "minusThird", 5: "fifth", 7: "minusSeventh", 9: "ninth"}
TRUNCATION = -83        # log2, stated in angle.cpp: "below T^10/11 <= 2^-83"
APPROXIMATION = -71.5   # log2, the polynomial as coded: a cross-check, which no proof takes
WIDENING = Fraction(1, 2 ** 42)  # "2^-8 (1 + 2^-42) where i comes from z in floating point"


def main():
    try:
        angle = source.read("angle.cpp")
        tables = source.read("angle_tables.hpp")
        coefficients = {k: Fraction(source.hex_constant(angle, name)) for k, name in DEGREES.items()}
        source.body(angle, "inline double oddTerms(double th, double q)")
        for name in DEGREES.values():
            if name not in source.body(angle, "inline double oddTerms(double th, double q)"):
                raise Drift("oddTerms no longer uses %s" % name)
        entries = source.int_constant(tables, "fastEntries")
        source.states(angle, "to within t^11/11, rounded to nearest", "angle.cpp's coefficients")
        source.states(angle, "below T^10/11 <= 2^-83", "angle.cpp's truncation bound")
        source.states(angle, "2^-8 (1 + 2^-42) where i comes from z in floating point", "angle.cpp's reduced interval")
    except Drift as d:
        source.fail(str(d))

    ok = True
    for k, c in sorted(coefficients.items()):
        exact = Fraction((-1) ** ((k - 1) // 2), k)
        rel = abs(c - exact) / abs(exact)
        # "rounded to nearest", as the comment says, hence within 2^-53
        good = rel <= Fraction(1, 2 ** 53) and float(c) == float(exact)
        ok &= good
        print("coefficient of t^%d: %s, the nearest double to %s, within %.3g * 2^-53 of it: %s"
              % (k, float(c).hex(), exact, float(rel * 2 ** 53), "ok" if good else "FAILED"))

    a = Fraction(1, 2 * entries) * (1 + WIDENING)
    code = "x" + "".join(" + (%s) * x^%d" % (float(c).hex(), k) for k, c in sorted(coefficients.items()))
    exact = "x" + "".join(" + (%d/%d) * x^%d" % ((-1) ** ((k - 1) // 2), k, k) for k in sorted(coefficients))
    out = sollya.run("""
prec = 300!;
display = decimal!;
a = %d / %d;
I = [-a; a];
e1 = supnorm(%s, atan(x), I, relative, 2^-30);
e2 = supnorm(%s, atan(x), I, relative, 2^-30);
print(sup(e1) < 2^(%d));
print(sup(e2) < 2^(%s));
print(round(log2(sup(e1)), 24, RU));
print(round(log2(sup(e2)), 24, RU));
""" % (a.numerator, a.denominator, exact, code, TRUNCATION, APPROXIMATION))
    words = out.split()
    if len(words) != 4:
        print(out)
        return 1
    t_ok, a_ok = words[0] == "true", words[1] == "true"
    print("interval |T| <= %s (1/%d (1 + 2^-42))" % (float(a).hex(), 2 * entries))
    print("series with exact coefficients: within 2^%s |T| (stated 2^%d) %s"
          % (words[2], TRUNCATION, "ok" if t_ok else "FAILED"))
    print("polynomial as coded: within 2^%s |T| (checked against 2^%s; a cross-check, no proof takes it) %s"
          % (words[3], APPROXIMATION, "ok" if a_ok else "FAILED"))
    return 0 if ok and t_ok and a_ok else 1


if __name__ == "__main__":
    sys.exit(main())
