#!/usr/bin/env python3
"""The 128-bit level of stage 2 in Gappa (proofs/accurate/*.g), against the
bounds that its comment and proofs/accurate.md state.

Reads from src/functions/angle_accurate.cpp the constants the proofs rest on:
the fraction bits (124, Gappa's fixed<-124,dn> for every floor), the
quotient's digits (40 + 42 + 42, its final check of the remainder), the check
of u (m = 124 - bitLength(U + 2) >= 4), the rule for the terms (J + 1 =
(126 + m - 1) / m, at most maxTerms), the inner 64-bit sums (from
k = (64 + m - 1) / m, the words' bits), the move of a small angle beside pi/2
or pi (s = 64 + delta), the allowances (16 units; 16 2^s + 8 or 16 units of
2^-188) and the cell's 64 bits, and checks that the code still reads as the
templates model it (each operation's line, quoted).

Then, for every term count the rule gives (one Gappa script per count J and
start k of the inner sums, for the least m that gives them), it fills the
templates with the Horner steps and proves: a small angle (small.g; in its
own frame, and the same approximation beside pi/2 or pi), a turned point as
the reduction leaves it (|T| <= 2^-7 (1 + 2^-42), stage1/reduction.g at k = 6) and
whatever i the floating-point step gave (only the check of u bounds t), pi/2
or pi added or not (turned.g), and the move beside pi/2 or pi with pi/2's or
pi's own error (move.g, s >= 0 and s < 0). A bound asked as `in @BOUND@` is
proved as an enclosure and compared, exactly, with the bound the comment and
accurate.md state; every other goal must be proved as written. The run fails
if Gappa cannot prove a goal, if a stated bound is tighter than the proved
one, if a proved bound reaches the allowance, or if a constant moved.
"""

import math
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction as F
from pathlib import Path

import source
from source import Drift, one
from stage1 import NUMBER, fill, gappa, gappa_number

HERE = Path(__file__).resolve().parent / "accurate"
NOTE = Path(__file__).resolve().parent / "accurate.md"
JOBS = max(1, int(os.environ.get("JOBS", "4")))
# The turn by atan(i/64) leaves |T| <= 2^-(k+1) (1 + 2^-42) for k = 6
# (stage1/reduction.g proves the rounded 2^k z + 1/2 within 2^-43 of its value;
# deep.py runs it at k = 6).
WIDENING = F(1, 2 ** 42)
PRECISION = 200  # t's bound from 2^-m/2 is written with this many fraction bits
GAPPA_PRECISION = 300  # bits of Gappa's own numbers (its default, 60, blurs the 124-bit constants)


def decimal(q):
    """A short decimal as the comments write it: 9.9, 1."""
    return ("%r" % float(q)).rstrip("0").rstrip(".")


def read_code():
    text = source.read("angle_accurate.cpp")
    prose = source.prose(text)
    c = {}
    c["FRACTION"] = int(one(r"constexpr int fraction = ([0-9]+);", text, "the fraction bits"))
    c["CELL"] = int(one(r"constexpr int cellBits = ([0-9]+);", text, "the cell's bits"))
    c["MAXTERMS"] = int(one(r"constexpr int maxTerms = ([0-9]+);", text, "the coefficients' count"))
    quotient = source.body(text, "TAMBERLO_OUT_OF_LINE bool quotient(uint64_t y, uint64_t x, Word &q, "
                                 "Quotient124 *carry = nullptr)")
    c["DIGITS"] = [int(s) for s in one(r"for \(const int s : \{([0-9, ]+)\}\)", quotient, "the digits").split(",")]
    one(r"(if \(!\(r \+ oneX < twoX\)\) return false;)", quotient, "the final remainder check")
    # The last digit's step keeps r = y 2^124 - q x: r moves by one x where
    # q moves by one unit the other way, only where r + 2x lies outside
    # [x, 3x), so that one step brings an r in [-2x, 2x) into [-x, x).
    one(r"(const Word shifted = r \+ twoX;[^\n]*\n\s*if \(!\(shifted < twoX \+ oneX\)\) \{\s*r = r - oneX;\s*"
        r"digits = digits \+ Word\{0, 1\};\s*\} else if \(shifted < oneX\) \{\s*r = r \+ oneX;\s*"
        r"digits = digits - Word\{0, 1\};\s*\}\s*if \(!\(r \+ oneX < twoX\)\) return false;)",
        quotient, "the last digit's step of x")
    series = source.body(text, "TAMBERLO_OUT_OF_LINE bool series(Word q, Word u, Word &out)")
    c["ADD"] = int(one(r"const int m = fraction - bitLength\(u \+ Word\{0, ([0-9]+)\}\);", series, "u's bound"))
    c["LEAST_M"] = int(one(r"if \(m < ([0-9]+)\) return false;", series, "the check of u"))
    c["TAIL_BITS"] = int(one(r"const int terms = \(([0-9]+) \+ m - 1\) / m;", series, "the number of terms"))
    c["INNER_BITS"] = int(one(r"const int k = \(([0-9]+) \+ m - 1\) / m;", series, "the inner sums' start"))
    up, down = (int(b) for b in one(r"auto top64 = \[\]\(Word w\) \{ return \(w\.hi << ([0-9]+)\) \| \(w\.lo >> ([0-9]+)\); \};",
                                   series, "the 64-bit words' bits"))
    if up + down != 64:
        raise Drift("top64 takes bits %d.. of a Word, not a 64-bit word" % down)
    c["INNER"] = c["FRACTION"] - down  # the inner words' fraction bits
    whole = source.body(text, "bool accurateArctangent2(const Octant &o, double &out, Quotient124 *carry)")
    c["ALLOWED"] = int(one(r"allowed\{\{0, ([0-9]+)\}, 0\};", whole, "the allowance"))
    c["SHIFTED"] = tuple(int(x) for x in one(
        r"allowed = \{\{0, 0\}, s >= 0 \? \(uint64_t\(([0-9]+)\) << s\) \+ ([0-9]+) : ([0-9]+)\};",
        whole, "the allowance beside pi/2 or pi"))
    c["EXTRA"] = int(one(r"const int s = ([0-9]+) \+ o\.delta;", whole, "the shift beside pi/2 or pi"))
    if c["EXTRA"] != 64:
        raise Drift("the move beside pi/2 or pi is by %d + delta bits; the Wide has one 64-bit word below" % c["EXTRA"])
    c["WIDE"] = c["FRACTION"] + c["EXTRA"]
    c["SMALL"] = int(one(r"const bool relative = o\.quarterTurns == 0 && o\.delta <= (-[0-9]+);", whole,
                         "the small-angle frame"))
    one(r"(if \(o\.delta <= %d\) \{)" % c["SMALL"], whole, "the small-angle series")
    c["TURN"] = int(one(r"nearestStep\(o, ([0-9]+)\)", whole, "the turn by atan(i/2^k)"))
    one(r"(const int step = top - cellBits;)", whole, "the cell")
    multiply = source.body(text, "[[gnu::always_inline]] inline Word multiply(Word a, Word b)")
    source.limb_product(text, "[[gnu::always_inline]] inline Word multiply(Word a, Word b)", 4, "multiply")
    makers = source.body(text, "constexpr Coefficients makeCoefficients()")
    entry = source.body(text, "Word tableEntry(int entry)")
    fine = source.body(text, "Word fineEntry(int entry)")
    # The lines the templates model, as the code reads them.
    for piece, where, what in (
            ("return {(top.hi << 4) | (top.lo >> 60), (top.lo << 4) | (middle.lo >> 60)};", multiply,
             "multiply's floor (bits 124..251)"),
            ("const uint32_t x[4] = {uint32_t(a.lo), uint32_t(a.lo >> 32), uint32_t(a.hi), uint32_t(a.hi >> 32)};",
             multiply, "multiply's limbs of a, on 32-bit targets"),
            ("const uint32_t y[4] = {uint32_t(b.lo), uint32_t(b.lo >> 32), uint32_t(b.hi), uint32_t(b.hi >> 32)};",
             multiply, "multiply's limbs of b"),
            ("return {(uint64_t(z[3]) << 32) | z[2], (uint64_t(z[1]) << 32) | z[0]};", multiply,
             "multiply's words from the limbs"),
            ("const uint64_t digits[4] = {uint64_t(1) << 28, 0, 0, 0};", makers, "the coefficients' 2^124"),
            ("const uint64_t k = 2 * uint64_t(j) + 1;", makers, "the coefficients' 2j + 1"),
            ("t.c[j] = {(q[0] << 32) | q[1], (q[2] << 32) | q[3]};", makers, "the coefficients' quotient"),
            ("return {(uint64_t(l[0]) << 60) | (high >> 4), (high << 60) | (low >> 4)};", entry,
             "the table entry's truncation"),
            ("int j = terms - 1;", series, "the first term"),
            ("Word s = coefficients.c[j];", series, "Horner's start"),
            ("if (k < j) {", series, "the inner sums' condition"),
            ("uint64_t t = coefficient(j);", series, "the inner sums' start"),
            ("const uint64_t u64 = top64(u);", series, "u in 64 bits"),
            ("auto coefficient = [&](int i) { return top64(coefficients.c[i]); };", series,
             "the coefficients in 64 bits"),
            ("for (--j; j >= k; --j) t = coefficient(j) - product(u64, t).hi;", series, "the inner Horner steps"),
            ("s = Word{t >> %d, t << %d};" % (64 - down, down), series, "the inner sum moved up"),
            ("j = k;", series, "the inner sums' end"),
            ("for (--j; j >= 0; --j) s = coefficients.c[j] - multiply(u, s);", series, "the Horner steps"),
            ("out = multiply(q, s);", series, "the product q S"),
            ("if (!quotient(o.n, o.d, v, carry)) return false;", whole, "a small angle's quotient"),
            ("const Word u = shiftRight(multiply(v, v), -2 * o.delta);", whole, "a small angle's u"),
            ("if (!series(v, u, arc)) return false;", whole, "a small angle's series"),
            ("a.high = arc;", whole, "a small angle in its own frame"),
            ("a = {shiftRight(arc, 64 - s), s >= 0 ? arc.lo << s : shiftRight(arc, -s).lo};", whole,
             "the move beside pi/2 or pi"),
            ("const uint64_t x = (turned << 6) + i * o.n, a64 = o.n << 6, b = i * turned;", whole,
             "the turned point"),
            ("if (!quotient(b > a64 ? b - a64 : a64 - b, x, t, carry)) return false;", whole, "the turned quotient"),
            ("if (!series(t, multiply(t, t), arc)) return false;", whole, "the turned series"),
            ("a.high = b > a64 ? fineEntry(int(i)) - arc : fineEntry(int(i)) + arc;", whole, "the turned sum"),
            ("const uint32_t *l = deepArctangent[entry];", fine, "the fine table (tables.py: atan(i/64)'s floor)"),
            ("return {(uint64_t(l[0]) << 32) | l[1], (uint64_t(l[2]) << 32) | l[3]};", fine,
             "the fine table's top 128 bits (a floor of a floor)"),
            ("const uint64_t below = (uint64_t(t[4]) << 60) | ((((uint64_t(t[5]) << 32) | t[6])) >> 4);", whole,
             "pi/4's 64 bits more"),
            ("const Wide c{shiftLeft(tableEntry(preciseEntries), k) + Word{0, below >> (64 - k)}, below << k};",
             whole, "pi/2 or pi"),
            ("a = o.subtract ? c - a : c + a;", whole, "the sum with pi/2 or pi")):
        if piece not in where:
            raise Drift("%s: the code no longer reads %r" % (what, piece))
    if c["FRACTION"] != 124:
        raise Drift("multiply and the coefficients are written for 124 fraction bits, the level has %d" % c["FRACTION"])
    # The bounds the comment states.
    num = r"([0-9]+(?:\.[0-9]+)?)"
    c["CODE_U"] = F(one(r"\|U - u\| < %s;" % num, prose, "the comment's |U - u|"))
    c["CODE_SUM"] = F(one(r"every e_j stays below [0-9.]+ \+ [0-9.]+ < %s units" % num, prose, "the comment's e_j"))
    c["CODE_INNER"] = F(one(r"each within %s of its value there" % num, prose, "the comment's inner sums"))
    c["CODE_SMALL"] = F(one(r"below %s for atan\(z\)/2\^delta \(first case\)" % num, prose, "the comment's small angle"))
    c["CODE_ATANT"] = F(one(r"< %s for atan\(T\);" % num, prose, "the comment's atan(T)"))
    c["CODE_TABLE"] = F(one(r"its 188-bit floor truncated: below %s;" % num, prose, "the comment's table entry"))
    c["CODE_PI"] = F(one(r"from its 188 bits: below %s units of 2\^-188" % num, prose, "the comment's pi"))
    c["CODE_TOTAL"] = F(one(r"In all the error stays below %s units" % num, prose, "the comment's bound"))
    moved = one(r"atan\(z\) moves up by s = 64 \+ delta bits: within %s 2\^s \(within %s 2\^s \+ %s where the move "
                r"truncates, s < 0\)" % (num, num, num), prose, "the comment's move")
    c["CODE_MOVE"] = tuple(F(x) for x in moved)
    source.states(text, "%s (small angles), %s + %s + %s 2^-64 (turned, with pi)"
                  % tuple(decimal(x) for x in (c["CODE_SMALL"], c["CODE_ATANT"], c["CODE_TABLE"], c["CODE_PI"])),
                  "the comment's sum")
    source.states(text, "The decision allows %d units." % c["ALLOWED"], "the comment's allowance")
    source.states(text, "the sum lies within %d 2^s + %d, or %d, of the angle." % c["SHIFTED"],
                  "the comment's allowance beside pi/2 or pi")
    # The bounds accurate.md states.
    md = re.sub(r"\s+", " ", NOTE.read_text())
    c["MD_SMALL"] = F(one(r"\*\*%s units\*\* for a small angle in its own frame" % num, md, "accurate.md's small angle"))
    c["MD_TURNED"] = F(one(r"\*\*%s units\*\* for a turned point" % num, md, "accurate.md's turned point"))
    beside = one(r"\*\*%s · 2\^s \+ %s units of 2\^-188\*\* for a small angle beside π/2 or π\s+"
                 r"\(s = 64 \+ δ ≥ 0; %s for s < 0\)" % (num, num, num), md, "accurate.md's small angle beside pi")
    c["MD_BESIDE"] = tuple(F(x) for x in beside)
    for name, pattern in (("MD_U_SMALL", r"a small angle's \|U − u\| ≤ %s"), ("MD_U_TURNED", r"a turned point's \|U − u\| ≤ %s"),
                          ("MD_SUM", r"s_0 within %s units of σ_0"), ("MD_INNER", r"the inner sums within %s of their units"),
                          ("MD_ATANT", r"atan\(T\) within %s units")):
        c[name] = F(one(pattern % num, md, "accurate.md's " + name.lower()))
    return c


def groups(c):
    """The term counts of series: (J, k, least m) for every m >= the check."""
    top = c["FRACTION"] - c["ADD"].bit_length()  # U = 0
    found = {}
    for m in range(c["LEAST_M"], top + 1):
        terms = (c["TAIL_BITS"] + m - 1) // m
        if terms > c["MAXTERMS"]:
            raise Drift("m = %d takes %d terms, there are %d coefficients" % (m, terms, c["MAXTERMS"]))
        k = (c["INNER_BITS"] + m - 1) // m
        found.setdefault((terms - 1, k), []).append(m)
    return [(j, k, ms[0], ms[-1]) for (j, k), ms in found.items()]


def inverse(j):
    return "1" if j == 0 else "1/%d" % (2 * j + 1)


def horner(J, k, inner):
    """series' steps from J terms down, as Gappa definitions, hints and goals
    (the inner sums' words with `inner` fraction bits)."""
    defs, hints, sums = [], [], []
    for j in range(J + 1):
        defs.append("c%d = fx(%s);" % (j, inverse(j)))
    defs.append("sig%d = %s;" % (J, inverse(J)))
    for j in range(J - 1, -1, -1):
        defs.append("sig%d = %s - u * sig%d;" % (j, inverse(j), j + 1))
    prev, start = "c%d" % J, J
    if k < J:
        # The inner sums, in 64-bit words.
        defs.append("u64 = fx64(U);")
        for j in range(k, J + 1):
            defs.append("w%d = fx64(c%d);" % (j, j))
        prev = "w%d" % J
        hints.append("u64 - u -> (u64 - U) + (U - u);")
        for j in range(J - 1, k - 1, -1):
            defs.append("pp%d = fx64(u64 * %s);" % (j, prev))
            defs.append("t%d = w%d - pp%d;" % (j, j, j))
            hints.append("t%d - sig%d -> (w%d - %s) - (pp%d - u64 * %s) - u64 * (%s - sig%d) - (u64 - u) * sig%d;"
                         % (j, j, j, inverse(j), j, prev, prev, j + 1, j + 1))
            sums.append("t%d in [0, 1b-1]" % j)
            prev = "t%d" % j
        defs.append("errInner = (t%d - sig%d) * 1b%d;" % (k, k, inner))
        sums.insert(0, "errInner in ?")
        start = k
    for j in range(start - 1, -1, -1):
        defs.append("p%d = fx(U * %s);" % (j, prev))
        defs.append("s%d = c%d - p%d;" % (j, j, j))
        hints.append("s%d - sig%d -> (c%d - %s) - (p%d - U * %s) - U * (%s - sig%d) - (U - u) * sig%d;"
                     % (j, j, j, inverse(j), j, prev, prev, j + 1, j + 1))
        sums.append("s%d in [0, 1]" % j)
        prev = "s%d" % j
    if prev != "s0":
        defs.append("s0 = %s;" % prev)  # one term: S = c_0
    return "\n".join(defs), "\n".join(hints), "".join(" /\\ " + s for s in sums)


def upper_root(m):
    """A dyadic at least 2^(-m/2), with PRECISION fraction bits."""
    r = math.isqrt(2 ** (2 * PRECISION - m))
    if r * r < 2 ** (2 * PRECISION - m):
        r += 1
    return F(r, 2 ** PRECISION)


def gappa_text(q, bits):
    """q, a dyadic with at most `bits` fraction bits, as a Gappa number."""
    n = q * 2 ** bits
    if n.denominator != 1:
        raise ValueError(q)
    return "%db-%d" % (n.numerator, bits)


def prove(text):
    """Gappa on `text`: whether every goal holds, the enclosures of the goals
    asked as `?` by name, the output and the file (kept when it fails)."""
    # Enough precision for the constants: 1/(2j + 1) and its truncations to
    # 124 and 64 bits are evaluated, not merely bounded.
    ok, out, name = gappa(text, "-Eprecision=%d" % GAPPA_PRECISION)
    found = re.findall(r"^  (\w+) in \[(%s)(?: \{[^}]*\})?, (%s)(?: \{[^}]*\})?\]$" % (NUMBER, NUMBER), out, re.M)
    bounds = {n: (gappa_number(a), gappa_number(b)) for n, a, b in found}
    return ok, bounds, out, name


def start(read, count):
    """The constants (read()), the term counts (count(c)) and the values
    every template takes (the integer constants, the goals asked as `?`);
    a constant the reading misses stops the run."""
    try:
        c = read()
        cases = count(c)
    except Drift as d:
        source.fail(str(d))
    common = {k: str(v) for k, v in c.items() if isinstance(v, int)}
    common["BOUND"] = "?"
    return c, cases, common


def series_runs(c, common, J, m0, label, steps):
    """The runs of one term count (J + 1 terms, the least m m0, the Horner
    steps `steps` from horner()): a small angle, and a turned point as the
    turn leaves T and whatever i (one run when the check of u alone bounds t
    as tightly), each as (the families it counts for, J, template, values)."""
    fraction = c["FRACTION"]
    defs, hints, sums = steps
    umax = gappa_text(F(2 ** (fraction - m0) - c["ADD"] - 1, 2 ** fraction), fraction)
    base = dict(common, HORNER=defs, HINTS=hints, SUMS=sums, UMAX=umax, DEN=str(2 * J + 3),
                POWER=" * ".join(["u"] * (J + 1)), W="[0, 1]" if J % 2 else "[-1, 0]",
                PMAX="1b%d" % (2 * c["SMALL"]))
    runs = [(("small",), J, "small.g", dict(base, CASE="for " + label))]
    reduced = F(1, 2 ** (c["TURN"] + 1)) * (1 + WIDENING)   # |T| after the turn (reduction.g)
    t_reduced = reduced + F(1, 2 ** fraction)               # t within one unit of T
    root = upper_root(m0)   # t < 2^(-m/2)
    if root <= t_reduced:
        return runs + [(("turned", "turned, any i"), J, "turned.g",
                        dict(base, CASE="for " + label, TMAX=gappa_text(root, PRECISION), TRANGE="2^(-m/2)"))]
    return runs + [
        (("turned",), J, "turned.g",
         dict(base, CASE="for " + label + ", as the turn leaves T", TMAX=gappa_text(t_reduced, fraction),
              TRANGE="the turn leaves |T| <= 2^-%d (1 + 2^-42), stage1/reduction.g" % (c["TURN"] + 1))),
        (("turned, any i",), J, "turned.g",
         dict(base, CASE="for " + label + ", whatever i", TMAX=gappa_text(root, PRECISION),
              TRANGE="2^(-m/2): whatever i in 0..8 the floating-point step gave"))]


def prove_runs(runs, wide, header=""):
    """Fills each run's template (after `header`), proves them on JOBS
    threads and prints what each proved: the failed runs, and for each
    (family, goal) the largest magnitude proved."""
    texts = []
    for families, J, filename, values in runs:
        try:
            texts.append(header + fill((HERE / filename).read_text(), values))
        except Drift as d:
            source.fail("%s: %s" % (filename, d))
    # The longest first, so that the pool ends together.
    order = sorted(range(len(runs)), key=lambda r: -runs[r][1])
    with ThreadPoolExecutor(max_workers=JOBS) as pool:
        done = dict(zip(order, pool.map(lambda r: prove(texts[r]), order)))

    failed = []
    worst = {}  # (family, name) -> the largest magnitude proved
    for r, (families, J, filename, values) in enumerate(runs):
        ok, bounds, out, path = done[r]
        name = " and ".join(families)
        if not ok:
            failed.append("%s (%s)" % (name, values["CASE"]))
            print("%s, %s: Gappa FAILED (%s)\n%s" % (name, values["CASE"], path, "\n".join(out.splitlines()[-12:])))
            continue
        size = {n: max(abs(a), abs(b)) for n, (a, b) in bounds.items()}
        asked = set(re.findall(r"(\w+) in \?", texts[r]))
        if asked - set(size):
            failed.append("%s (%s)" % (name, values["CASE"]))
            print("%s, %s: Gappa gave no enclosure of %s" % (name, values["CASE"], ", ".join(sorted(asked - set(size)))))
            continue
        for family in families:
            for n, v in size.items():
                worst[family, n] = max(worst.get((family, n), F(0)), v)
        if filename != "move.g":
            print("%s, %s: arc %.3f, s_0 %.3f%s, |U - u| %.3f%s" % (
                filename[:-2], values["CASE"][4:], float(size["errArc"]), float(size["errSum"]),
                ", inner %.3f" % float(size["errInner"]) if "errInner" in size else "", float(size["errU"]),
                ", with the table and pi %.3f" % float(size["errTurned"]) if "errTurned" in size else ""))
        else:
            print("%s: the move %s, pi/2 or pi %.3f (units of 2^-%d)" % (
                values["CASE"], "exact" if "errMove" not in size else "%.3f" % float(size["errMove"]),
                float(size["errPi"]), wide))
    return failed, worst


def main():
    c, cases, common = start(read_code, groups)
    fraction = c["FRACTION"]
    runs = []
    for J, k, m0, m1 in cases:
        label = "J + 1 = %d terms (m = %d%s)%s" % (J + 1, m0, "" if m0 == m1 else " to %d" % m1,
                                                  ", inner sums from k = %d" % k if k < J else "")
        runs += series_runs(c, common, J, m0, label, horner(J, k, c["INNER"]))
    small_limit = F(2) ** c["SMALL"]   # P2 = 2^delta <= 2^-5
    moves = (("s >= 0", "[1b-%d, %s]" % (c["EXTRA"], gappa_text(small_limit, -c["SMALL"])), "[0, 0]"),
             ("s < 0", "[1b-1100, 1b-%d]" % (c["EXTRA"] + 1), "?"))
    for label, p2, move in moves:
        runs.append((("move " + label,), 0, "move.g", dict(common, CASE="the move for " + label, P2=p2, MOVE=move)))

    failed, worst = prove_runs(runs, c["WIDE"])
    if failed:
        print("accurate: FAILED: %s" % ", ".join(failed))
        return 1

    ok = True

    def check(what, proved, stated, word="stated"):
        nonlocal ok
        good = proved <= stated
        ok &= good
        print("%-62s proved %.4f, %s %s: %s" % (what, float(proved), word, decimal(stated), "ok" if good else "FAILED"))

    def below(what, proved, allowed):
        nonlocal ok
        good = proved < allowed
        ok &= good
        print("%-62s proved %.4f, allowed %s: %s" % (what, float(proved), decimal(allowed), "ok" if good else "FAILED"))

    w = lambda family, name: worst.get((family, name), F(0))
    good = sum(c["DIGITS"]) == fraction
    ok &= good
    print("the quotient's digits %s make %d fraction bits: %s" % (c["DIGITS"], fraction, "ok" if good else "FAILED"))
    print("every case, the worst over the term counts (units of 2^-%d; the inner sums' of 2^-%d):" % (fraction, c["INNER"]))
    small = w("small", "errArc")
    check("small angle, own frame (comment)", small, c["CODE_SMALL"])
    check("small angle, own frame (accurate.md)", small, c["MD_SMALL"])
    below("small angle, own frame (the decision)", small, c["ALLOWED"])
    atan_t = w("turned", "errArc")
    check("turned point, atan(T) (comment)", atan_t, c["CODE_ATANT"])
    check("turned point, atan(T), whatever i (accurate.md)", w("turned, any i", "errArc"), c["MD_ATANT"])
    check("turned point, the table entry (comment)", w("turned", "errTable"), c["CODE_TABLE"])
    turned = w("turned", "errTurned")
    check("turned point with pi/2 or pi (comment: the sum)",
          turned, c["CODE_ATANT"] + c["CODE_TABLE"] + c["CODE_PI"] / 2 ** c["EXTRA"])
    check("turned point with pi/2 or pi (accurate.md)", turned, c["MD_TURNED"])
    check("turned point with pi/2 or pi, whatever i (accurate.md)", w("turned, any i", "errTurned"), c["MD_TURNED"])
    below("turned point, whatever i (the decision)", w("turned, any i", "errTurned"), c["ALLOWED"])
    check("the comment's bound over both", max(small, turned), c["CODE_TOTAL"])
    good = c["CODE_TOTAL"] < c["ALLOWED"]
    ok &= good
    print("the comment's %s units below the allowance %d: %s" % (decimal(c["CODE_TOTAL"]), c["ALLOWED"], "ok" if good else "FAILED"))
    check("|U - u|, small angles and turned points (comment)", max(w("small", "errU"), w("turned", "errU")), c["CODE_U"])
    check("|U - u|, small angles (accurate.md)", w("small", "errU"), c["MD_U_SMALL"])
    check("|U - u|, turned points whatever i (accurate.md)", w("turned, any i", "errU"), c["MD_U_TURNED"])
    sums = max(w(f, "errSum") for f in ("small", "turned", "turned, any i"))
    check("s_0 against its exact sum (comment: e_j)", max(w("small", "errSum"), w("turned", "errSum")), c["CODE_SUM"])
    check("s_0 against its exact sum, every case (accurate.md)", sums, c["MD_SUM"])
    inner = max(w(f, "errInner") for f in ("small", "turned", "turned, any i"))
    check("the inner sums, units of 2^-%d (comment)" % c["INNER"], max(w("small", "errInner"), w("turned", "errInner")),
          c["CODE_INNER"])
    check("the inner sums, every case (accurate.md)", inner, c["MD_INNER"])
    # Beside pi/2 or pi, in units of 2^-188: a within E 2^s + move + pi of the
    # angle, E = small (the same approximation as in the own frame, whose
    # error moves by 2^s). Linear in 2^s: for s >= 0 the stated A 2^s + B
    # holds for every s once E <= A and move + pi <= B; for s < 0, 2^s <= 1/2.
    move0 = w("move s >= 0", "errMove")  # proved exact, [0, 0]: not asked for
    move1 = w("move s < 0", "errMove")
    pi = max(w("move s >= 0", "errPi"), w("move s < 0", "errPi"))
    a_md, b_md, neg_md = c["MD_BESIDE"]
    a_code, move_code_a, move_code_b = c["CODE_MOVE"]
    s16, s8, neg16 = c["SHIFTED"]
    check("beside pi/2 or pi, s >= 0: the 2^s term (accurate.md)", small, a_md)
    check("beside pi/2 or pi, s >= 0: the move and pi (accurate.md)", move0 + pi, b_md)
    check("beside pi/2 or pi, s >= 0: the 2^s term (comment)", small, a_code)
    check("beside pi/2 or pi, s < 0: the 2^s term (comment)", small, move_code_a)
    check("beside pi/2 or pi: pi (comment)", pi, c["CODE_PI"])
    below("beside pi/2 or pi, s >= 0: the 2^s term (the decision)", small, s16)
    check("beside pi/2 or pi, s >= 0: the move and pi (the decision)", move0 + pi, s8, "allowed")
    check("beside pi/2 or pi, s < 0: the move (comment)", move1, move_code_b)
    check("beside pi/2 or pi, s < 0: E/2 + the move + pi (accurate.md)", small / 2 + move1 + pi, neg_md)
    below("beside pi/2 or pi, s < 0 (the decision)", small / 2 + move1 + pi, neg16)
    good = c["CELL"] >= 64
    ok &= good
    print("the cell of %d bits below the leading one: the grid of %d-bit numbers, every x87 precision's: %s"
          % (c["CELL"], c["CELL"] + 1, "ok" if good else "FAILED"))
    if not ok:
        print("accurate: FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
