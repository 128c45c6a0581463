#!/usr/bin/env python3
"""The 192-bit level of stage 2 (angle_deep.cpp) in Gappa, from the templates
of the 128-bit level (proofs/accurate/*.g), against the bounds its comment
states and the allowance its decision uses.

The level runs the 128-bit level's steps with 188 fraction bits (Gappa's
fixed<-188,dn> for every floor) and its inner sums in 128-bit words of units
of 2^-124 (fixed<-124,dn>), so the same templates model it with other
constants. This script reads those constants from the source: the fraction
bits, the quotient's digits (48 + 48 + 48 + 44) and its final check
after the correcting step, the check of u (m = 188 - bitLength(U + 2) >= 4),
the rule for the terms (J + 1 = (190 + m - 1) / m, at most maxDeepTerms),
the inner sums (from k = (64 + m - 1) / m, a word's top 128 bits), the move
of a small angle beside pi/2 or pi (down by -delta bits, one floor), pi/2
and pi as pi/4's floor shifted, the allowance (16 units) and the cell's 64
bits; and checks that the code still reads as the templates model it (each
operation's line, quoted), with the 32-bit limb products (fixed::floorProduct,
the same floors), the turn by atan(i/64) from deepArctangent, and the
quotient that goes on from the 128-bit level's 124 bits (48 + 16 digits).
It also proves the turn's i (stage1/reduction.g at k = 6) and the guesses of
both levels' quotients under flush-to-zero and denormals-are-zero
(accurate/guesses.g).

Then, for every term count, it proves a small angle in its own frame
(small.g), a turned point as the reduction leaves it and whatever i the
floating-point step gave, pi/2 or pi added or not (turned.g, pi/2 and pi
from pi/4 at 188 bits), and the move beside pi/2 or pi (move.g, with no
extra word: every delta <= -5 floors). Each bound the comment states is
compared as a number with the proved one, and each proved one with the
allowance the code uses: the run fails if a stated bound is tighter than
the proof, if a proved bound reaches the allowance, or if a constant moved.
"""

import sys
from fractions import Fraction as F

from pathlib import Path

import source
from source import Drift, one
from stage1 import MODES, fill, gappa, run_gappa
from accurate import decimal, gappa_text, inverse, prove_runs, series_runs, start

LEVEL = "src/functions/angle_deep.cpp"


def groups(c):
    """The term counts of deepSeries: (J, k, k2, least m, largest m) for
    every m from the check up to U = 0."""
    top = c["FRACTION"] - c["ADD"].bit_length()
    found = {}
    for m in range(c["LEAST_M"], top + 1):
        terms = (c["TAIL_BITS"] + m - 1) // m
        if terms > c["MAXTERMS"]:
            raise Drift("m = %d takes %d terms, there are %d coefficients" % (m, terms, c["MAXTERMS"]))
        found.setdefault((terms - 1, (c["INNER_BITS"] + m - 1) // m, (c["INNERMOST_BITS"] + m - 1) // m), []).append(m)
    return [(j, k, k2, ms[0], ms[-1]) for (j, k, k2), ms in found.items()]


def horner(J, k, k2, inner, innermost):
    """deepSeries' steps from J terms down as Gappa definitions, hints and
    goals: from k2 on in words of `innermost` fraction bits, from k on in
    words of `inner` bits, below k in units."""
    defs, hints, sums = ["@fxm = fixed<-%d,dn>;" % innermost], [], []
    for j in range(J + 1):
        defs.append("c%d = fx(%s);" % (j, inverse(j)))
    defs.append("sig%d = %s;" % (J, inverse(J)))
    for j in range(J - 1, -1, -1):
        defs.append("sig%d = %s - u * sig%d;" % (j, inverse(j), j + 1))

    def tier(top, low, rounding, word, names, error, bits):
        # Horner steps j = top - 1 .. low in `rounding`, from prev.
        nonlocal prev
        defs.append("%s = %s(U);" % (word, rounding))
        hints.append("%s - u -> (%s - U) + (U - u);" % (word, word))
        for j in range(top - 1, low - 1, -1):
            w, pp, t = (n % j for n in names)
            defs.append("%s = %s(c%d);" % (w, rounding, j))
            defs.append("%s = %s(%s * %s);" % (pp, rounding, word, prev))
            defs.append("%s = %s - %s;" % (t, w, pp))
            hints.append("%s - sig%d -> (%s - %s) - (%s - %s * %s) - %s * (%s - sig%d) - (%s - u) * sig%d;"
                         % (t, j, w, inverse(j), pp, word, prev, word, prev, j + 1, word, j + 1))
            sums.append("%s in [0, 1b-1]" % t)
            prev = t
        defs.append("%s = (%s - sig%d) * 1b%d;" % (error, prev, low, bits))
        sums.insert(0, "%s in ?" % error)

    prev, start = "c%d" % J, J
    if k < J:
        if k2 < J:
            defs.append("v%d = fxm(c%d);" % (J, J))
            prev = "v%d" % J
            tier(J, k2, "fxm", "um", ("v%d", "qq%d", "r%d"), "errInnermost", innermost)
            start = k2
        else:
            defs.append("w%d = fx64(c%d);" % (J, J))
            prev = "w%d" % J
            start = J
        tier(start, k, "fx64", "u64", ("w%d", "pp%d", "t%d"), "errInner", inner)
        start = k
    for j in range(start - 1, -1, -1):
        defs.append("p%d = fx(U * %s);" % (j, prev))
        defs.append("s%d = c%d - p%d;" % (j, j, j))
        hints.append("s%d - sig%d -> (c%d - %s) - (p%d - U * %s) - U * (%s - sig%d) - (U - u) * sig%d;"
                     % (j, j, j, inverse(j), j, prev, prev, j + 1, j + 1))
        sums.append("s%d in [0, 1]" % j)
        prev = "s%d" % j
    if prev != "s0":
        defs.append("s0 = %s;" % prev)
    return "\n".join(defs), "\n".join(hints), "".join(" /\\ " + x for x in sums)


# The guesses' lines as guesses.g models them, in both levels: x below 2^64,
# halved; r below 2^65, quartered, its scale 2^(s + 2).
GUESS_LINES = (
    ("angle_accurate.cpp", "const double inverse = 1 / (fixed::toDouble(int64_t(x >> 1)) * 2);"),
    ("angle_accurate.cpp", "const int64_t quarter = int64_t((r.hi << 62) | (r.lo >> 2));"),
    ("angle_accurate.cpp",
     "const int64_t e = fixed::truncate(fixed::toDouble(quarter) * (inverse * fixed::twoTo(s + 2)));"),
    ("angle_deep.cpp", "const double inverse = 1 / (fixed::toDouble(int64_t(x >> 1)) * 2);"),
    ("angle_deep.cpp", "const int64_t quarter = int64_t((r.hi << 62) | (r.lo >> 2));"),
    ("angle_deep.cpp",
     "const int64_t e = fixed::truncate(fixed::toDouble(quarter) * (inverse * fixed::twoTo(s + 2)));"),
)


def guesses(c):
    """proofs/accurate/guesses.g: the quotient's guesses of both levels under
    flush-to-zero and denormals-are-zero, for the digits' scales of either
    (2^s in the 128-bit level, 2^(s + 2) in the 192-bit one, from the least
    to the largest), in all four modes; the lines it models read as it takes
    them, in both levels and in fixed.hpp's truncate."""
    accurate = source.read("angle_accurate.cpp")
    digits = [s + 2 for s in c["DIGITS"] + c["CARRIED"]] + [
        int(s) + 2 for s in one(r"for \(const int s : \{([0-9, ]+)\}\)", accurate, "the 128-bit level's digits").split(",")]
    for name, line in GUESS_LINES:
        if line not in source.read(name):
            raise Drift("%s: the quotient's guess no longer reads %r (proofs/accurate/guesses.g)" % (name, line))
    truncate = source.body(source.read("fixed.hpp"), "inline int64_t truncate(double v)")
    for line in ("const int32_t h = int32_t(v * 0x1p-31);", "const double l = v - double(h) * 0x1p31;"):
        if line not in truncate:
            raise Drift("fixed::truncate no longer reads %r (proofs/accurate/guesses.g)" % line)
    template = (Path(__file__).resolve().parent / "accurate" / "guesses.g").read_text()
    good = True
    for mode in MODES:
        text = fill(template, dict(MODE=mode, GMIN="1b%d" % min(digits), GMAX="1b%d" % max(digits)))
        held, out, name = gappa(text)
        good &= held
        if not held:
            print("guesses.g (%s): Gappa FAILED (%s)\n%s" % (mode, name, "\n".join(out.splitlines()[-8:])))
    print("the quotients' guesses (scales 2^%d to 2^%d, both levels) under flush-to-zero and "
          "denormals-are-zero, all four modes: %s" % (min(digits), max(digits), "ok" if good else "FAILED"))
    return good


def turn(c):
    """stage1/reduction.g for this level's turn, i = round(2^k z) with k =
    c["TURN"]: the rounded sum within 2^-43 of 2^k z + 1/2 in every mode, so
    that |z - i 2^-k| <= 2^-(k+1) (1 + 2^-42), the |T| that the turned runs
    take as the turn leaves it."""
    template = (Path(__file__).resolve().parent / "stage1" / "reduction.g").read_text()
    k, good, worst = c["TURN"], True, F(0)
    for mode in MODES:
        held, bounds, out, name = run_gappa(fill(template, dict(K=str(k), TOP="1b%d" % k, FORMAT="ieee_64",
                                                               MODE=mode, BOUND="?")))
        good &= held and bool(bounds)
        worst = max([worst] + bounds)
    good &= worst <= F(1, 2 ** 43)
    print("the turn i = round(2^%d z) (stage1/reduction.g): within %.3g of 2^%d z + 1/2, at most 2^-43: %s"
          % (k, float(worst), k, "ok" if good else "FAILED"))
    return good


def read_code():
    text = source.read("angle_deep.cpp")
    prose = source.prose(text)
    c = {}
    c["FRACTION"] = int(one(r"constexpr int deepFraction = ([0-9]+);", text, "the fraction bits"))
    c["CELL"] = int(one(r"constexpr int deepCellBits = ([0-9]+);", text, "the cell's bits"))
    c["MAXTERMS"] = int(one(r"constexpr int maxDeepTerms = ([0-9]+);", text, "the coefficients' count"))
    quotient = source.body(text, "TAMBERLO_DEEP_OUT_OF_LINE bool deepQuotient(uint64_t y, uint64_t x, Triple &q, "
                                 "const Quotient124 *carry)")
    c["DIGITS"] = [int(s) for s in one(r"constexpr int freshDigits\[4\] = \{([0-9, ]+)\};", text,
                                       "the digits").split(",")]
    c["CARRIED"] = [int(s) for s in one(r"constexpr int carriedDigits\[2\] = \{([0-9, ]+)\};", text,
                                        "the digits after the 128-bit level's").split(",")]
    accurate = source.read("angle_accurate.cpp")
    c["CARRIED_FROM"] = int(one(r"constexpr int fraction = ([0-9]+);", accurate, "the 128-bit level's fraction"))
    for piece in ("const bool carried = carry && carry->valid && carry->y == y && carry->x == x;",
                  "r = Pair{carry->remainderHi, carry->remainderLo};",
                  "digits = Triple{0, carry->hi, carry->lo};", "sizes = carriedDigits;", "end = carriedDigits + 2;",
                  "const int *sizes = freshDigits, *end = freshDigits + 4;"):
        if piece not in quotient:
            raise Drift("deepQuotient no longer reads %r" % piece)
    for piece in ("if (carry) *carry = {y, x, digits.hi, digits.lo, r.hi, r.lo, true};",
                  "if (!(r + oneX < twoX)) return false;  // r outside [-x, x)"):
        if piece not in source.body(accurate, "TAMBERLO_OUT_OF_LINE bool quotient("):
            raise Drift("the 128-bit level's quotient no longer reads %r" % piece)
    series = source.body(text, "TAMBERLO_DEEP_OUT_OF_LINE bool deepSeries(Triple q, Triple u, Triple &out)")
    c["ADD"] = int(one(r"const int m = deepFraction - bitLength\(u \+ Triple\{0, 0, ([0-9]+)\}\);", series,
                       "u's bound"))
    c["LEAST_M"] = int(one(r"if \(m < ([0-9]+)\) return false;", series, "the check of u"))
    # terms and k come from a table of the two formulas, built at compile time
    # for every m up to the fraction bits.
    steps = source.body(text, "constexpr StepTable makeSteps()")
    tail, inner, innermost = one(
        r"t\.s\[m\] = \{uint8_t\(\(([0-9]+) \+ m - 1\) / m\), uint8_t\(\(([0-9]+) \+ m - 1\) / m\), "
        r"uint8_t\(\(([0-9]+) \+ m - 1\) / m\)\};", steps, "the rules for the terms and the inner sums")
    c["TAIL_BITS"], c["INNER_BITS"], c["INNERMOST_BITS"] = int(tail), int(inner), int(innermost)
    if c["INNERMOST_BITS"] != 128 or c["INNER_BITS"] != 64:
        raise Drift("the inner sums' words are 128 and 64 bits wide: they start at u^k below 2^-64 and 2^-128")
    one(r"(for \(int m = 1; m <= deepFraction; \+\+m\))", steps, "the table's range of m")
    one(r"(const int terms = steps\[m\]\.terms;)", series, "the number of terms")
    one(r"(const int k = steps\[m\]\.inner;)", series, "the inner sums' start")
    one(r"(const int k2 = steps\[m\]\.innermost;)", series, "the innermost sums' start")
    c["INNERMOST"] = c["FRACTION"] - 128  # a Triple's top word
    c["INNER"] = c["FRACTION"] - 64  # a Triple's top 128 bits: Pair{w.hi, w.mid}
    whole = (source.body(text, "TAMBERLO_DEEP_OUT_OF_LINE bool deepApproximation(const Octant &o, Triple &a, "
                               "const Quotient124 *carry = nullptr)") +
             source.body(text, "bool deepArctangent2(const Octant &o, double &out, const Quotient124 *carry)"))
    c["ALLOWED"] = int(one(r"const Triple allowed\{0, 0, ([0-9]+)\};", whole, "the allowance"))
    c["EXTRA"] = 0  # no word below the units: the move floors for every delta
    c["WIDE"] = c["FRACTION"]
    c["SMALL"] = int(one(r"const bool relative = o\.quarterTurns == 0 && o\.delta <= (-[0-9]+);", whole,
                         "the small-angle frame"))
    one(r"(if \(o\.delta <= %d\) \{)" % c["SMALL"], whole, "the small-angle series")
    c["TURN"] = int(one(r"nearestStep\(o, ([0-9]+)\)", whole, "the turn by atan(i/2^k)"))
    if "nearestStep(o, %d)" % c["TURN"] not in accurate:
        raise Drift("the 128-bit level turns by another step than atan(i/%d): its quotient is not this one's"
                    % 2 ** c["TURN"])
    one(r"(const int step = top - deepCellBits;)", whole, "the cell")
    inner = source.body(text, "TAMBERLO_DEEP_PRODUCT Pair multiplyInner(Pair a, Pair b)")
    multiply = source.body(text, "TAMBERLO_DEEP_PRODUCT Triple multiply(Triple a, Triple b)")
    source.limb_product(text, "TAMBERLO_DEEP_PRODUCT Triple multiply(Triple a, Triple b)", 6, "multiply")
    source.limb_product(text, "TAMBERLO_DEEP_PRODUCT Pair multiplyInner(Pair a, Pair b)", 4, "multiplyInner")
    makers = source.body(text, "constexpr DeepCoefficients makeDeepCoefficients()")
    entry = source.body(text, "Triple deepTableEntry(int entry)")
    fine = source.body(text, "Triple fineEntry(int entry)")
    tables = source.read("angle_tables.hpp")
    if source.int_constant(tables, "deepEntries") != 2 ** c["TURN"] or source.int_constant(tables, "deepLimbs") != 6:
        raise Drift("the turn by atan(i/%d) needs deepArctangent's %d entries of six limbs"
                    % (2 ** c["TURN"], 2 ** c["TURN"] + 1))
    for piece, where, what in (
            ("#define TAMBERLO_LIMBS_OF(w) uint32_t(w), uint32_t((w) >> 32)", text, "a word's limbs, low first"),
            ("#define TAMBERLO_WORD_OF(l, k) ((uint64_t(l[2 * (k) + 1]) << 32) | l[2 * (k)])", text,
             "a word from two limbs"),
            ("const uint32_t x[6] = {TAMBERLO_LIMBS_OF(a.lo), TAMBERLO_LIMBS_OF(a.mid), TAMBERLO_LIMBS_OF(a.hi)};",
             multiply, "multiply's limbs on 32-bit targets"),
            ("return {TAMBERLO_WORD_OF(z, 2), TAMBERLO_WORD_OF(z, 1), TAMBERLO_WORD_OF(z, 0)};", multiply,
             "multiply's words from the limbs"),
            ("const uint32_t x[4] = {TAMBERLO_LIMBS_OF(a.lo), TAMBERLO_LIMBS_OF(a.hi)};", inner,
             "the inner product's limbs"),
            ("return {TAMBERLO_WORD_OF(z, 1), TAMBERLO_WORD_OF(z, 0)};", inner, "the inner product's words"),
            ("const Pair c1 = column({0, 0}, {p00.hi, p01.lo, p10.lo});", multiply, "the product's column 1"),
            ("const Pair c2 = column({0, c1.hi}, {p01.hi, p10.hi, p02.lo, p11.lo, p20.lo});", multiply,
             "the product's column 2"),
            ("const Pair c3 = column({0, c2.hi}, {p02.hi, p11.hi, p20.hi, p12.lo, p21.lo});", multiply,
             "the product's column 3"),
            ("const Pair c4 = column({0, c3.hi}, {p12.hi, p21.hi, p22.lo});", multiply, "the product's column 4"),
            ("const uint64_t c5 = p22.hi + c4.hi;", multiply, "the product's column 5"),
            ("return {(c5 << 4) | (c4.lo >> 60), (c4.lo << 4) | (c3.lo >> 60), (c3.lo << 4) | (c2.lo >> 60)};",
             multiply, "multiply's floor (bits 188..379)"),
            ("return {(top.hi << 4) | (top.lo >> 60), (top.lo << 4) | (middle.lo >> 60)};", inner,
             "the inner product's floor (bits 124..251)"),
            ("const uint64_t digits[6] = {uint64_t(1) << 28, 0, 0, 0, 0, 0};", makers, "the coefficients' 2^188"),
            ("const uint64_t k = 2 * uint64_t(j) + 1;", makers, "the coefficients' 2j + 1"),
            ("t.c[j] = {(q[0] << 32) | q[1], (q[2] << 32) | q[3], (q[4] << 32) | q[5]};", makers,
             "the coefficients' quotient"),
            ("return {(uint64_t(l[0]) << 60) | (a >> 4), (a << 60) | (b >> 4), (b << 60) | (c >> 4)};", entry,
             "the table entry's truncation"),
            ("if (!(r + twoX < fourX)) return false;  // r outside [-2x, 2x)", quotient, "each digit's check"),
            ("if (!(r + oneX < twoX)) return false;  // r outside [-x, x)", quotient, "the final check"),
            ("int j = terms - 1;", series, "the first term"),
            ("Triple s = deepCoefficients.c[j];", series, "Horner's start"),
            ("if (k < j) {", series, "the inner sums' condition"),
            ("auto top128 = [](Triple w) { return Pair{w.hi, w.mid}; };", series, "the inner words"),
            ("const Pair u124 = top128(u);", series, "u in the inner words"),
            ("auto coefficient = [&](int i) { return top128(deepCoefficients.c[i]); };", series,
             "the inner coefficients"),
            ("Pair t = coefficient(j);", series, "the inner sums' start"),
            ("for (--j; j >= k; --j) t = coefficient(j) - multiplyInner(u124, t);", series,
             "the inner Horner steps"),
            ("s = Triple{t.hi, t.lo, 0};", series, "the inner sum moved up"),
            ("j = k;", series, "the inner sums' end"),
            ("if (k2 < j) {", series, "the innermost sums' condition"),
            ("return (p.hi << 4) | (p.lo >> 60);", series, "the innermost product's floor (bits 60..123)"),
            ("const uint64_t u60 = u.hi;", series, "u in the innermost words"),
            ("uint64_t r = deepCoefficients.c[j].hi;", series, "the innermost sums' start"),
            ("for (--j; j >= k2; --j) r = deepCoefficients.c[j].hi - multiplyTop(u60, r);", series,
             "the innermost Horner steps"),
            ("t = Pair{r, 0};", series, "the innermost sum moved up"),
            ("j = k2;", series, "the innermost sums' end"),
            ("for (--j; j >= 0; --j) s = deepCoefficients.c[j] - multiply(u, s);", series, "the Horner steps"),
            ("out = multiply(q, s);", series, "the product q S"),
            ("if (!deepQuotient(o.n, o.d, v, carry)) return false;", whole, "a small angle's quotient"),
            ("const Triple u = shiftRight(multiply(v, v), -2 * o.delta);", whole, "a small angle's u"),
            ("if (!deepSeries(v, u, arc)) return false;", whole, "a small angle's series"),
            ("a = o.quarterTurns == 0 ? arc : shiftRight(arc, -o.delta);", whole, "the own frame, or the move"),
            ("if (!deepApproximation(o, a, carry)) return false;", whole, "the decision on the approximation"),
            ("const uint64_t x = (turned << 6) + i * o.n, a64 = o.n << 6, b = i * turned;", whole,
             "the turned point"),
            ("if (!deepQuotient(b > a64 ? b - a64 : a64 - b, x, t, carry)) return false;", whole,
             "the turned quotient"),
            ("if (!deepSeries(t, multiply(t, t), arc)) return false;", whole, "the turned series"),
            ("a = b > a64 ? fineEntry(int(i)) - arc : fineEntry(int(i)) + arc;", whole, "the turned sum"),
            ("const uint32_t *l = deepArctangent[entry];", fine, "the fine table (tables.py: atan(i/64)'s floor)"),
            ("return {(uint64_t(l[0]) << 32) | l[1], (uint64_t(l[2]) << 32) | l[3], (uint64_t(l[4]) << 32) | l[5]};",
             fine, "the fine table's entry from its six limbs"),
            ("const Triple c = shiftLeft(deepTableEntry(preciseEntries), o.quarterTurns);", whole, "pi/2 or pi"),
            ("a = o.subtract ? c - a : c + a;", whole, "the sum with pi/2 or pi")):
        if piece not in where:
            raise Drift("%s: %s no longer reads %r" % (what, LEVEL, piece))
    if c["FRACTION"] != 188:
        raise Drift("multiply and the coefficients are written for 188 fraction bits, the level has %d" % c["FRACTION"])
    num = r"([0-9]+(?:\.[0-9]+)?)"
    c["CODE_SMALL"] = F(one(r"a small angle in its own frame: below %s units;" % num, prose, "the comment's small angle"))
    c["CODE_TURNED"] = F(one(r"included: below %s units;" % num, prose, "the comment's turned point"))
    c["CODE_TABLE"] = F(one(r"\(its floor, deepArctangent, below %s\)" % num, prose, "the comment's table entry"))
    c["CODE_PI"] = F(one(r"2 or 4 times pi/4's floor, below %s\)" % num, prose, "the comment's pi"))
    c["CODE_MOVE"] = F(one(r"the move's floor \(below %s\)" % num, prose, "the comment's move"))
    c["CODE_BESIDE"] = F(one(r"and pi/2's or pi's [0-9]+: below %s units\." % num, prose, "the comment's beside pi"))
    source.states(text, "The decision allows %d units." % c["ALLOWED"], "the comment's allowance")
    source.states(text, "of a - %d and a + %d agree" % (c["ALLOWED"], c["ALLOWED"]), "the comment's decision")
    return c


def main():
    c, cases, common = start(read_code, groups)
    fraction = c["FRACTION"]
    runs = []
    for J, k, k2, m0, m1 in cases:
        label = "J + 1 = %d terms (m = %d%s)%s%s" % (J + 1, m0, "" if m0 == m1 else " to %d" % m1,
                                                    ", inner sums from k = %d" % k if k < J else "",
                                                    ", innermost from %d" % k2 if k < J and k2 < J else "")
        runs += series_runs(c, common, J, m0, label, horner(J, k, k2, c["INNER"], c["INNERMOST"]))
    small_limit = F(2) ** c["SMALL"]
    runs.append((("move",), 0, "move.g",
                 dict(common, CASE="the move down by -delta >= %d bits" % -c["SMALL"],
                      P2="[1b-1100, %s]" % gappa_text(small_limit, -c["SMALL"]), MOVE="?")))
    failed, worst = prove_runs(runs, c["WIDE"], "# Filled for the 192-bit level (%s) by proofs/deep.py.\n" % LEVEL)
    if failed:
        print("deep: FAILED: %s" % ", ".join(failed))
        return 1

    ok = guesses(c)
    ok &= turn(c)

    def compare(what, proved, bound, word, strict):
        nonlocal ok
        good = proved < bound if strict else proved <= bound
        ok &= good
        print("%-62s proved %.4f, %s %s: %s" % (what, float(proved), word, decimal(bound), "ok" if good else "FAILED"))

    w = lambda family, name: worst.get((family, name), F(0))
    # Each digit below 2^(s+1) <= 2^49 is guessed within 3 2^-52 2^49 < 1/2
    # (three roundings), so that the checks of the remainder hold.
    good = sum(c["DIGITS"]) == fraction and max(c["DIGITS"]) <= 48
    ok &= good
    print("the quotient's digits %s make %d fraction bits: %s" % (c["DIGITS"], fraction, "ok" if good else "FAILED"))
    good = c["CARRIED_FROM"] + sum(c["CARRIED"]) == fraction and max(c["CARRIED"]) <= 48
    ok &= good
    print("after the 128-bit level's %d bits, the digits %s make %d: %s"
          % (c["CARRIED_FROM"], c["CARRIED"], fraction, "ok" if good else "FAILED"))
    allowed = c["ALLOWED"]
    small = w("small", "errArc")
    compare("small angle, own frame (comment)", small, c["CODE_SMALL"], "stated", False)
    compare("small angle, own frame (the decision)", small, allowed, "allowed", True)
    table = max(w("turned", "errTable"), w("turned, any i", "errTable"))
    compare("turned point, the table entry (comment)", table, c["CODE_TABLE"], "stated", False)
    turned = max(w("turned", "errTurned"), w("turned, any i", "errTurned"))
    compare("turned point with the table and pi/2 or pi, whatever i (comment)", turned, c["CODE_TURNED"], "stated",
            False)
    compare("turned point, whatever i (the decision)", turned, allowed, "allowed", True)
    move, pi = w("move", "errMove"), w("move", "errPi")
    compare("beside pi/2 or pi: the move (comment)", move, c["CODE_MOVE"], "stated", False)
    compare("pi/2 or pi from pi/4's floor (comment)", pi, c["CODE_PI"], "stated", False)
    # a = c +- moved: within E 2^delta + move + pi of the angle, 2^delta <= 2^SMALL.
    beside = small * small_limit + move + pi
    compare("beside pi/2 or pi: E 2^delta + the move + pi (comment)", beside, c["CODE_BESIDE"], "stated", False)
    compare("beside pi/2 or pi (the decision)", beside, allowed, "allowed", True)
    for what, stated in (("small angle", c["CODE_SMALL"]), ("turned point", c["CODE_TURNED"]),
                         ("beside pi/2 or pi", c["CODE_BESIDE"])):
        compare("the comment's %s against the allowance" % what, stated, allowed, "allowed", True)
    good = c["CELL"] >= 64
    ok &= good
    print("the cell of %d bits below the leading one: the grid of %d-bit numbers, every x87 precision's: %s"
          % (c["CELL"], c["CELL"] + 1, "ok" if good else "FAILED"))
    if not ok:
        print("deep: FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
