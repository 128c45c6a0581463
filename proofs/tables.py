#!/usr/bin/env python3
"""The angle's tables: src/functions/angle_tables.cpp is exactly what
scripts/angle_tables.py writes, and every entry is within its stated error
of the true value, which Sollya computes here independently of the script's
integer series.

  * fastArctangent (atan(i/N), N = fastEntries, then pi/2, pi, 3pi/4): hi is
    the nearest double to the value, lo the nearest double to the rest, and
    |hi + lo - value| <= 2^-106 value (the budget of stage 1 relies on
    this); for the constant angles (constantAngle: atan(1), pi/2, pi,
    3pi/4) hi + lo lies in the value's open cell of the grid of 65-bit
    numbers, so that its one rounding at any x87 precision is the value's;
  * preciseArctangent (atan(i/M), M = preciseEntries, 32-bit limbs, one
    integer limb): the value rounded down to F = 32 (preciseLimbs - 1)
    fraction bits, 0 <= value - entry < 2^-F (stage 2's budget: one unit).
"""

import re
import subprocess
import sys
from fractions import Fraction

import sollya
import source
from source import Drift


def main():
    generated = subprocess.run([sys.executable, str(source.ROOT / "scripts" / "angle_tables.py")],
                               capture_output=True, text=True, check=True).stdout
    committed = source.read("angle_tables.cpp")
    if generated != committed:
        import difflib
        sys.stdout.writelines(list(difflib.unified_diff(committed.splitlines(True), generated.splitlines(True),
                                                        "angle_tables.cpp", "scripts/angle_tables.py"))[:40])
        print("angle_tables.cpp differs from what scripts/angle_tables.py writes: FAILED")
        return 1
    print("angle_tables.cpp is exactly what scripts/angle_tables.py writes: ok")

    try:
        header = source.read("angle_tables.hpp")
        fast_n = source.int_constant(header, "fastEntries")
        precise_n = source.int_constant(header, "preciseEntries")
        limbs = source.int_constant(header, "preciseLimbs")
        extra = {source.int_constant(header, name): value for name, value in
                 (("halfPiEntry", "pi/2"), ("piEntry", "pi"), ("threeQuartersPiEntry", "3*pi/4"))}
        source.states(committed, "(together within 2^-106 of the angle)", "the fast table's stated error")
        source.states(committed, "rounded down", "the precise table's rounding")
        fast = source.one(r"fastArctangent\[fastEntries \+ 4\] = \{(.*?)\n\};", committed, "fastArctangent")
        pairs = re.findall(r"\{(%s), (%s)\}," % (source.HEX, source.HEX), fast)
        precise = source.one(r"preciseArctangent\[preciseEntries \+ 1\]\[preciseLimbs\] = \{(.*?)\n\};",
                             committed, "preciseArctangent")
        rows = re.findall(r"\{([^{}]*)\}", precise)
        deep_n = source.int_constant(header, "deepEntries")
        deep_limbs = source.int_constant(header, "deepLimbs")
        source.states(committed, "188 fraction bits, rounded down", "the deep table's rounding")
        deep = source.one(r"deepArctangent\[deepEntries \+ 1\]\[deepLimbs\] = \{(.*?)\n\};", committed,
                          "deepArctangent")
        deep_rows = re.findall(r"\{([^{}]*)\}", deep)
    except Drift as d:
        source.fail(str(d))
    if len(pairs) != fast_n + 1 + len(extra) or sorted(extra) != list(range(1, len(extra) + 1)):
        source.fail("fastArctangent holds %d pairs, not %d + 1 + %d" % (len(pairs), fast_n, len(extra)))
    values = ["atan(%d/%d)" % (i, fast_n) for i in range(fast_n + 1)] + [extra[k] for k in sorted(extra)]
    fraction_bits = 32 * (limbs - 1)

    checks = []
    for (hi, lo), v in zip(pairs, values):
        checks.append("v = %s; hi = %s; lo = %s;\n"
                      "print(round(v, 53, RN) == hi && round(v - hi, 53, RN) == lo"
                      " && abs(hi + lo - v) <= 2^-106 * v);" % (v, hi, lo))
    # The constant angles (constantAngle: atan(1), pi/2, pi, 3pi/4) are
    # rounded once as hi + lo at the caller's precision: hi + lo lies in the
    # same open cell of the grid of 65-bit numbers (64-bit numbers and their
    # midpoints, which holds the grids of 24, 53 and 64 bits) as the value,
    # so both round alike at every x87 precision and in every mode.
    constants = [fast_n] + [fast_n + k for k in sorted(extra)]
    for k in constants:
        hi, lo = pairs[k]
        checks.append("v = %s; c = %s + %s;\n"
                      "print(round(c, 65, RD) == round(v, 65, RD) && round(c, 65, RU) == round(v, 65, RU)"
                      " && round(c, 65, RD) != c);" % (values[k], hi, lo))
    # tinyTurn: pi/2 or pi alone for C +- atan(z), 0 < atan(z) < 2^-100: all
    # of [C - 2^-100, C + 2^-100] in C's open cell of the 65-bit grid.
    turns = [fast_n + k for k in sorted(extra) if extra[k] in ("pi/2", "pi")]
    for k in turns:
        checks.append("v = %s;\nprint(round(v - 2^-100, 65, RD) == round(v + 2^-100, 65, RD)"
                      " && round(v - 2^-100, 65, RU) == round(v + 2^-100, 65, RU));" % values[k])
    # Each limb table's entries, read as one number: the floor of atan(i/n)
    # to its fraction bits (the 192-bit level's deepArctangent: 188 bits).
    deep_bits = 32 * deep_limbs - 4
    for name, table, n, width, bits in (("preciseArctangent", rows, precise_n, limbs, fraction_bits),
                                        ("deepArctangent", deep_rows, deep_n, deep_limbs, deep_bits)):
        if len(table) != n + 1:
            source.fail("%s holds %d rows, not %d" % (name, len(table), n + 1))
        for i, row in enumerate(table):
            words = [int(w, 16) for w in re.findall(r"0x[0-9a-f]{8}", row)]
            if len(words) != width:
                source.fail("%s[%d] holds %d limbs, not %d" % (name, i, len(words), width))
            entry = 0
            for w in words:
                entry = (entry << 32) | w
            checks.append("v = atan(%d/%d); e = %d * 2^-%d;\n"
                          "print(e <= v && v - e < 2^-%d);" % (i, n, entry, bits, bits))
    out = sollya.run("prec = %d!;\n" % (fraction_bits + 400) + "\n".join(checks)).split()
    names = ["fastArctangent[%d] = %s" % (k, v) for k, v in enumerate(values)] + \
            ["constant %s, hi + lo in its cell of the 65-bit grid" % values[k] for k in constants] + \
            ["%s +- 2^-100 in its cell of the 65-bit grid (tinyTurn)" % values[k] for k in turns] + \
            ["preciseArctangent[%d] = atan(%d/%d)" % (i, i, precise_n) for i in range(len(rows))] + \
            ["deepArctangent[%d] = atan(%d/%d)" % (i, i, deep_n) for i in range(len(deep_rows))]
    bad = [n for n, w in zip(names, out) if w != "true"]
    if len(out) != len(names) or bad:
        print("entries outside their stated error: FAILED\n  " + "\n  ".join(bad or ["(sollya output: %s)" % out]))
        return 1
    print("fastArctangent: %d entries, hi nearest, lo nearest to the rest, within 2^-106 relative: ok"
          % len(pairs))
    print("constant angles %s: hi + lo in the value's cell of the 65-bit grid (every x87 precision): ok"
          % ", ".join(values[k] for k in constants))
    print("pi/2 and pi: every angle within 2^-100 of them in their cell of the 65-bit grid (tinyTurn): ok")
    print("preciseArctangent: %d entries, rounded down to 2^-%d: ok" % (len(rows), fraction_bits))
    print("deepArctangent: %d entries, rounded down to 2^-%d: ok" % (len(deep_rows), deep_bits))
    return 0


if __name__ == "__main__":
    sys.exit(main())
