#!/usr/bin/env python3
"""The bands of the single-value routines and of the radius.

Each routine computes in plain double and reruns at a scale when its result
leaves a band; inside the band plain double must give what the rule gives
(each operation rounded to 53 bits at a wide exponent, then the store). Each
threshold is therefore checked by testing every double within 2^20 units in
the last place of it, on both sides, in all four rounding modes, through the
loaded plug-in against the MPFR model (tests/model/band_check.cpp), together
with the edges that the comments' arguments rest on (the cancellation next
to 32, the subnormal products, the overflow of a product or a sum, the ends
of the rescaled range).

The thresholds, the constants and the formulas' operands are read from
single_value.cpp and polar.cpp; a comparison in them that this script does
not know fails the run: a new threshold needs its band here.

    proofs/bands.py [BAND_CHECK]     (default build/native/tests/band_check)
"""

import math
import os
import re
import subprocess
import sys
from fractions import Fraction

import source
from source import HEX, Drift, body, one

MAX = sys.float_info.max
SOUND_LOW = -967  # KEX_PolarR: the least threshold of the sum the argument below covers, log2


def nearest(q):
    return float(Fraction(q))


def lines():
    sv = source.read("single_value.cpp")
    polar = source.read("polar.cpp")

    # Every comparison of a value against a number in these two files.
    compare = r"(?<![<>])(?:>=|<=|>|<)(?![<>])\s*(?:%s|std::numeric_limits<double>::max\(\)|[0-9]+(?![.xp0-9]))" % HEX
    found = {("single_value.cpp", m.group(0)) for m in re.finditer(r"[\w()\s:]{0,40}" + compare, sv)}
    found |= {("polar.cpp", m.group(0)) for m in re.finditer(r"[\w()\s:]{0,40}" + compare, polar)}
    known = 0
    out = []  # (what, function, x, y or None or "diagonal")

    # scaleBy: |x c| >= T in double is the rule's value.
    scale_body = body(sv, "double scaleBy(double x, double c)")
    t = source.hexfloat(one(r"std::fabs\(r\) >= (%s)\)" % HEX, scale_body, "scaleBy's threshold"))
    known += 1
    for routine, table in (("milesToKilometres", "KEX_Miles2Km"), ("kilometresToMiles", "KEX_Km2Miles")):
        name = one(r"scaleBy\(\*args\[0\], (\w+)\)", body(sv, "TAMBERLO_ROUTINE(%s)" % routine), routine)
        c = Fraction(source.bitcast_constant(sv, name))
        what = "%s: |x %s| >= %s" % (table, name, float(t).hex())
        out += [(what, table, nearest(t / c), None), (what, table, -nearest(t / c), None),
                (table + ": subnormal products, the rerun", table, nearest(Fraction(2) ** -1022 / c), None),
                (table + ": the least inputs, the rerun", table, 0.0, None),
                (table + ": products next to overflow", table, nearest(min(Fraction(MAX), MAX / c)), None),
                (table + ": the largest inputs", table, MAX, None)]

    # KEX_Far2Cel: (x - offset) c, finite in double is the rule's value.
    f2c = body(sv, "TAMBERLO_ROUTINE(fahrenheitToCelsius)")
    offset_name, scale_name = one(r"\(wide\(\*args\[0\]\) - (\w+)\) \* (\w+)", f2c, "KEX_Far2Cel's formula")
    one(r"(std::fabs\(r\) > std::numeric_limits<double>::max\(\))", f2c, "KEX_Far2Cel's threshold")
    known += 1
    o = source.bitcast_constant(sv, offset_name)
    c = Fraction(source.bitcast_constant(sv, scale_name))
    out += [("KEX_Far2Cel: x - %s next to -DBL_MAX (overflow of the difference)" % offset_name,
             "KEX_Far2Cel", -MAX, None),
            ("KEX_Far2Cel: next to DBL_MAX", "KEX_Far2Cel", MAX, None),
            ("KEX_Far2Cel: x next to %s (the difference zero or at least 2^-48)" % offset_name,
             "KEX_Far2Cel", o, None)]
    if c > 1:  # a product that can overflow on its own
        out += [("KEX_Far2Cel: products next to overflow", "KEX_Far2Cel", nearest(o + MAX / c), None),
                ("KEX_Far2Cel: products next to overflow", "KEX_Far2Cel", nearest(o - MAX / c), None)]

    # KEX_Cel2Far: x c + offset, of magnitude below T in double is the rule's value.
    c2f = body(sv, "TAMBERLO_ROUTINE(celsiusToFahrenheit)")
    scale_name, offset_name = one(r"wide\(\*args\[0\]\) \* (\w+) \+ (\w+)\)", c2f, "KEX_Cel2Far's formula")
    t = source.hexfloat(one(r"std::fabs\(r\) >= (%s)\)" % HEX, c2f, "KEX_Cel2Far's threshold"))
    known += 1
    c = Fraction(source.bitcast_constant(sv, scale_name))
    o = Fraction(source.bitcast_constant(sv, offset_name))
    what = "KEX_Cel2Far: |x %s + %s| >= %s" % (scale_name, offset_name, float(t).hex())
    out += [(what, "KEX_Cel2Far", nearest((t - o) / c), None),
            (what, "KEX_Cel2Far", nearest((-t - o) / c), None),
            ("KEX_Cel2Far: products next to overflow", "KEX_Cel2Far", nearest(min(Fraction(MAX), MAX / c)), None),
            ("KEX_Cel2Far: products next to overflow", "KEX_Cel2Far", -nearest(min(Fraction(MAX), MAX / c)), None),
            ("KEX_Cel2Far: the largest inputs", "KEX_Cel2Far", MAX, None),
            ("KEX_Cel2Far: the largest inputs", "KEX_Cel2Far", -MAX, None),
            ("KEX_Cel2Far: subnormal products", "KEX_Cel2Far", 0.0, None),
            ("KEX_Cel2Far: products next to the subnormal range", "KEX_Cel2Far",
             nearest(Fraction(2) ** -1022 / c), None)]

    # KEX_PolarR: y y + x x in [L, U) in double is the rule's value.
    radius = body(polar, "TAMBERLO_ROUTINE(polarRadius)")
    low, high = one(r"sum >= (%s) && sum < (%s)\)" % (HEX, HEX), radius, "KEX_PolarR's band")
    known += 2
    low, high = source.hexfloat(low), source.hexfloat(high)
    one(r"(\(x > 1 \|\| y > 1\) \? 0x1p-600 : 0x1p600)", body(polar, "double radiusRescaled"),
        "the radius's rescale")
    known += 2  # x > 1, y > 1: which way to scale, met by the lines at both ends below
    r_low, r_high = math.sqrt(float(low)), math.sqrt(float(high))
    # Why the band starts where it does (polar.cpp's comment): plain double
    # differs from the rule only where a square is subnormal (below 2^-1022)
    # in double while the x87 keeps it to 53 bits, and that changes the sum
    # only when it reaches half the larger square L's last place. With
    # L >= 2^-968 that place is at least 2^-1020, four times any subnormal:
    # the sum rounds alike. A computed sum of at least 2^-967 has
    # L >= 2^-967 - 2^-1021 > 2^-968, so every threshold from 2^-967 up is
    # sound; a lower one needs an argument this script does not have.
    if low < Fraction(2) ** SOUND_LOW:
        raise Drift("KEX_PolarR's band starts at 2^%g, below 2^%d, where the argument that plain double "
                    "rounds the sum as the x87 does holds" % (math.log2(low), SOUND_LOW))
    what = "KEX_PolarR: y y + x x >= %s" % float(low).hex()
    out += [(what, "KEX_PolarR", r_low, 0.0),
            (what, "KEX_PolarR", math.sqrt(float(low) / 2), "diagonal")]
    # And below 2^-969 plain double is wrong: L just below 2^-969 has its last
    # place at 2^-1022, and a y whose square lies between 2^-1075 and 2^-1078
    # below the midpoint 2^-1023 rounds to it as a subnormal (a tie of the
    # sum, to even) but stays below it in 53 bits (the sum rounds down). So
    # a threshold moved below 2^-969 fails this line: about 45 000 wrong
    # results under round-to-nearest with the band at 2^-1000.
    x_below = math.nextafter(math.sqrt(2.0 ** -969), 0.0)
    while Fraction(x_below) ** 2 >= Fraction(2) ** -969:
        x_below = math.nextafter(x_below, 0.0)
    y_tie = math.sqrt(2.0 ** -1023)
    for y in (math.nextafter(y_tie, 0.0), y_tie, math.nextafter(y_tie, 1.0)):
        short = Fraction(2) ** -1023 - Fraction(y) ** 2
        if Fraction(2) ** -1078 < short < Fraction(2) ** -1075:
            break
    else:
        raise Drift("no double next to 2^-511.5 has its square just below 2^-1023, as the line below the band needs")
    out.append(("KEX_PolarR: y y + x x below 2^-969, plain double wrong there", "KEX_PolarR", x_below, y))
    for tiny in (2.0 ** -520, 2.0 ** -540, 3 * 2.0 ** -1074):  # a subnormal, an underflowing square
        out.append((what + ", the other square subnormal or lost", "KEX_PolarR", r_low, tiny))
    what = "KEX_PolarR: y y + x x < %s" % float(high).hex()
    out += [(what, "KEX_PolarR", r_high, 0.0),
            (what, "KEX_PolarR", math.sqrt(float(high) / 2), "diagonal"),
            (what + ", the other square subnormal", "KEX_PolarR", r_high, 2.0 ** -530),
            ("KEX_PolarR: the least coordinates, rescaled", "KEX_PolarR", 0.0, 0.0),
            ("KEX_PolarR: the least coordinates, rescaled", "KEX_PolarR", 0.0, "diagonal"),
            ("KEX_PolarR: the largest coordinates, rescaled", "KEX_PolarR", MAX, 0.0),
            ("KEX_PolarR: the largest coordinates, rescaled", "KEX_PolarR", MAX, "diagonal"),
            ("KEX_PolarR: the largest coordinates, rescaled", "KEX_PolarR", MAX, 1.0)]

    if len(found) != known:
        raise Drift("single_value.cpp and polar.cpp compare against %d numbers, the bands know %d:\n  %s"
                    % (len(found), known, "\n  ".join(sorted(" ".join(f).replace("\n", " ") for f in found))))
    return out


def main():
    checker = sys.argv[1] if len(sys.argv) > 1 else str(source.ROOT / "build/native/tests/band_check")
    try:
        todo = lines()
    except Drift as d:
        source.fail(str(d))
    failed = 0
    seen = set()
    for what, fn, x, y in todo:
        if (fn, x, y) in seen:  # the same line for two reasons
            continue
        seen.add((fn, x, y))
        args = [checker, fn, x.hex()]
        if y is not None:
            args.append(y if isinstance(y, str) else y.hex())
        run = subprocess.run(args, capture_output=True, text=True)
        print("%-70s %s" % (what, run.stdout.strip()))
        if run.returncode != 0:
            failed += 1
            sys.stderr.write(run.stderr)
    print("bands: %d lines, %d failed" % (len(seen), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
