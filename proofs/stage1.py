#!/usr/bin/env python3
"""Stage 1 of the angle, step by step, in Gappa (proofs/stage1/*.g).

Each .g file is one step of src/functions/angle.cpp as it runs today, with
@NAME@ placeholders that this script fills from the source: the rounding
mode (each step is proved in all four: to nearest, upward, downward, toward
zero, at 53 bits), the coefficients, the table's hi parts, the rounding
test's allowances. A goal written `in @BOUND@` is proved as an enclosure
(Gappa's `?`) and compared, exactly, with the bound the code's comment
states; every other goal (the exact subtractions, the test's bracket) must
be proved as written. A step fails if Gappa cannot prove it, or if the
comment states a tighter bound than the one proved.

The budget then adds the proved pieces (exactly, in rationals) and checks
the total error e against the comment's, which the proof of the rounding
test takes as its hypothesis together with the allowances read from the
code: the chain from the steps to `err`.

SLIPS lists the comments that the review found to state a bound tighter
than what holds (issue 18), each with the bound proved here. They are
reported and do not fail the run while the comment still reads as listed;
once the comment changes, the entry must go (the run fails until it does).

To re-target a step to new code: change its .g file to the new operations,
and its entry below to the new constants and comment.
"""

import math
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction as F
from pathlib import Path

import polynomial
import source
from source import Drift, one

HERE = Path(__file__).resolve().parent / "stage1"
MODES = ("ne", "up", "dn", "zr")  # Gappa's names: nearest, upward, downward, toward zero
TURN_FACTS = ((7, 3), (7, 5), (8, 3))  # (p, k) of turn_facts' scaled runs
MIRROR = {"ne": "ne", "up": "dn", "dn": "up", "zr": "zr"}  # the mode of -x's rounding that rounds x
# Every double step of stage 1 runs in double arithmetic: SSE2 (on the
# 32-bit DLL too, in the rounding mode MXCSR holds, which need not be the
# caller's x87 mode; flush.g shows that flushing never acts) or NEON. The
# steps in `wide` (x87.g) run on the DLL's x87 at the caller's precision
# with its wide exponent, elsewhere in double.
DOUBLE = (("double", "ieee_64"),)
X87 = (("x87 24-bit", "24,-16445"), ("x87 53-bit", "53,-16445"), ("x87 64-bit", "64,-16445"))
JOBS = max(1, int(os.environ.get("JOBS", "4")))
# step: (the sentence as the code says it, the mended sentence, the bound it
# states). Issue 18's four slips are mended in angle.cpp's comments.
SLIPS = {}


def hexup(q):
    """The least double >= q, as a C hexadecimal float."""
    x = float(q)
    if F(x) < q:
        x = math.nextafter(x, math.inf)
    return x.hex()


def hexdown(q):
    """The greatest double <= q, as a C hexadecimal float."""
    x = float(q)
    if F(x) > q:
        x = math.nextafter(x, -math.inf)
    return x.hex()


def log2(q):
    return math.log2(q) if q > 0 else -math.inf


NUMBER = r"-?[0-9]+(?:b-?[0-9]+)?"


def gappa_number(text):
    if "b" in text:
        m, e = text.split("b")
        return F(int(m)) * F(2) ** int(e)
    return F(int(text))


def gappa(text, *options):
    """Gappa on `text`: whether every goal holds, with no warning about a
    hint, its output and the file it ran on (removed when the proof holds,
    kept for reading when it fails)."""
    with tempfile.NamedTemporaryFile("w", prefix="tamberlo-proof-", suffix=".g", delete=False) as f:
        f.write(text)
        name = f.name
    p = subprocess.run(["gappa", *options, name], capture_output=True, text=True)
    out = p.stdout + p.stderr
    # A warning about a hint (a denominator not known to be nonzero, two
    # sides not equal) would make the proof rest on an unchecked rewriting.
    ok = (p.returncode == 0 and "not satisfied" not in out and "Error" not in out
          and "assumed to be nonzero" not in out and "not trivially equal" not in out)
    if ok:
        Path(name).unlink()
    return ok, out, name


def run_gappa(text):
    ok, out, name = gappa(text)
    # The enclosures of the goals asked with `?`, in the order Gappa prints them.
    found = re.findall(r"^  .* in \[(%s)(?: \{[^}]*\})?, (%s)(?: \{[^}]*\})?\]$" % (NUMBER, NUMBER), out, re.M)
    bounds = [max(abs(gappa_number(a)), abs(gappa_number(b))) for a, b in found]
    return ok, bounds, out, name


def fill(template, values):
    text = template
    for k, v in values.items():
        text = text.replace("@%s@" % k, v)
    left = re.findall(r"@[A-Z0-9]+@", text)
    if left:
        raise Drift("unfilled placeholders %s" % sorted(set(left)))
    return text


def read_code():
    """The constants of stage 1, from angle.cpp and its tables."""
    angle = source.read("angle.cpp")
    tables = source.read("angle_tables.cpp")
    header = source.read("angle_tables.hpp")
    c = {}
    for k, name in polynomial.DEGREES.items():
        c["C%d" % k] = float.fromhex(one(r"constexpr double %s = (%s);" % (name, source.HEX), angle, name)).hex()
    turned = source.body(angle, "inline void turnedAngle(const Octant &o, int i, double &out)")
    summed = source.body(angle, "inline bool firstTest(double th, int i, double termSign, int quarterTurns, bool negative,")
    everyday = source.body(angle, "inline void everydayInto(const double *py, const double *px, double &out)")
    remainder = source.body(angle, "void turnedRemainder(")
    small = source.body(angle, "bool smallAngle(const Octant &o, double &out)")
    into = source.body(angle, "inline void angleInto(const double *py, const double *px, double &out)")
    first = one(r"roundingTest\(s, rest, p, fixed::magnitude\(th\) \* (%s) \+ (%s), out\)" % (source.HEX, source.HEX),
                summed, "the first test's allowance")
    c["FIRST_SCALE"], c["FIRST_ERR"] = first
    c["SECOND_ERR"] = one(r"roundingTest\(s, rest \+ p, tl \* \(1 - q\), (%s), out\)" % source.HEX,
                          remainder, "the second test's allowance")
    c["SMALL_SCALE"] = one(r"roundingTestScaled\(th, p, tl \* \(1 - q\), fixed::magnitude\(th\) \* (%s), o\.delta, out\)"
                           % source.HEX, small, "the small angles' allowance")
    c["TINY_SCALE"] = one(r"roundingTestScaled\(th, 0, tl, fixed::magnitude\(th\) \* (%s), o\.delta, out\)"
                          % source.HEX, small, "the tiny angles' allowance")
    c["TINY"] = int(one(r"if \(o\.quarterTurns == 0 && o\.delta < (-[0-9]+)\) \{", small, "the tiny angles' limit"))
    c["TURN_ERR"] = one(r"tl \* \(unit - q \* unit\), (%s), out\)" % source.HEX, small,
                        "the allowance next to pi/2 and pi")
    c["TINY_TURN_ERR"] = "0x1p-96"  # flush.g's cl +- 2^-96 (tinyTurn now takes constantAngle, tables.py)
    c["TINY_TURN"] = int(one(r"if \(o\.delta < (-[0-9]+) && o\.quarterTurns != 0\) \{", small, "tinyTurn's limit"))
    if c["TINY_TURN"] != c["TINY"]:
        raise Drift("tinyTurn is taken below 2^%d, the tiny angles below 2^%d" % (c["TINY_TURN"], c["TINY"]))
    # The pieces of the code that the templates model, as the code reads.
    for piece, where, what in (
            ("const double roughX = termSign * fixed::makeDouble(o.d, -o.delta + 7) +\n"
             "                          double(i) * (termSign * wholeDouble(o.n));", turned, "roughX"),
            ("const double th = highPart(int64_t(difference), roughX);", turned, "th"),
            ("return fixed::toDouble(signedY) / roughX;", angle, "highPart"),
            ("return double(int64_t(m));", angle, "wholeDouble, exact below 2^53"),
            ("return fixed::toDouble(int64_t(fixed::low64(rem >> 14))) * ((sign / roughX) * fixed::twoTo(14 + t.exponent));",
             angle, "lowPart's tl"),
            ("if (firstTest(th, i, termSign, o.quarterTurns, o.negative, t, out)) [[likely]] {", turned,
             "turnedAngle's sum and first test"),
            ("const double kh = ch + ah;", summed, "kh"),
            ("const double kl = c.lo * sign[negative] + (a.lo * termSign + (ah - (kh - ch)));", summed, "kl"),
            ("const double s = kh + th;", summed, "s"),
            ("const double rest = (th - (s - kh)) + kl;", summed, "rest"),
            ("const double q = th * th;", summed, "q"),
            # The everyday path of 32-bit x86: turnedAngle's steps on the
            # coordinates, all scaled by one power of two (flush.g's window),
            # Y exact from the split of d (turn_facts).
            ("const __m128d w = _mm_set_sd(n / d * 128 + 256.5);", everyday, "the everyday path's turn"),
            ("const double fi = _mm_cvtsd_f64(_mm_and_pd(w, _mm_castsi128_pd(_mm_set_epi32(0, 0, int(0xFFFFF000u), 0)))) - 256;",
             everyday, "the everyday path's i: w's bits down to 2^0 (w in [256, 512)), less 256"),
            ("const double roughX = termSign * (d * 128) + fi * (termSign * n);", everyday, "the everyday path's roughX"),
            ("const double th = ((n * 128 - fi * dh) - fi * (d - dh)) / roughX;", everyday, "the everyday path's th"),
            ("if (firstTest(th, i, termSign, quarterTurnsOf(swap, xNegative), negative, t, out)) [[likely]] {",
             everyday, "the everyday path's sum and first test"),
            ("return thq * (minusThird + q * fifth) + (thq * (q * q)) * (minusSeventh + q * ninth);", angle, "oddTerms"),
            ("const double th = (termSign * fixed::makeDouble(o.n, 0)) / roughX;", small, "the small angles' th"),
            ("const double tl = fixed::toDouble(remainder) * ((termSign / roughX) * fixed::twoTo(t.exponent));",
             small, "the small angles' tl"),
            ("const double ts = th * unit;", small, "ts"),
            ("const double q = ts * ts;", small, "the small angles' q"),
            ("const double s = ch + ts;", small, "s next to pi/2 and pi"),
            ("return roundingTest(s, (ts - (s - ch)) + (c.lo * sign[o.negative] + p * unit),", small,
             "rest next to pi/2 and pi"),
            ("const wide ws = widen(s), low = ws + ((rest - err) + tail), high = ws + ((rest + err) + tail);", angle,
             "the test's bounds"),
            ("out = scaledDown(wide(s) + ((rest - err) + tail), e);", angle, "the scaled test's bounds"),
            ("return int(ratio * fixed::twoTo(o.delta + k) + 0.5);", angle, "step"),
            ("r *= 0x1p-540;", angle, "fromCell's scaling"),
            ("return double(int32_t(v >> 32)) * 0x1p32 + (double(int32_t(uint32_t(v) ^ 0x80000000u)) + 0x1p31);",
             source.read("fixed.hpp"), "toDouble on 32-bit x86"),
            ("r *= 0x1p-600;", angle, "scaledDown's scaling")):
        if piece not in where:
            raise Drift("%s: the code no longer reads %r" % (what, piece))
    pairs = re.findall(r"\{(%s), (%s)\}," % (source.HEX, source.HEX),
                       one(r"fastArctangent\[fastEntries \+ 4\] = \{(.*?)\n\};", tables, "fastArctangent"))
    n = source.int_constant(header, "fastEntries")
    c["ATAN1"], c["ATAN2"], c["ATANMAX"] = pairs[1][0], pairs[2][0], pairs[n][0]
    c["HALFPI"], c["HALFPI_LO"] = pairs[n + source.int_constant(header, "halfPiEntry")]
    c["PI"], c["PI_LO"] = pairs[n + source.int_constant(header, "piEntry")]
    c["ALMAX"] = max((float.fromhex(lo) for _, lo in pairs[1:n + 1]), key=abs)
    c["ALMAX"] = abs(c["ALMAX"]).hex()
    # flush.g takes every part of the table as a multiple of 2^-1000 within
    # its ranges: checked here, exactly.
    for hi, lo in pairs:
        h, l = source.hexfloat(hi), source.hexfloat(lo)
        if (h * 2 ** 60).denominator != 1 or (l * 2 ** 1000).denominator != 1 or abs(h) > 4 or abs(l) > F(1, 2 ** 50):
            raise Drift("the table entry {%s, %s} is outside what flush.g takes" % (hi, lo))
    if any((source.hexfloat(c[k]) * 2 ** 52).denominator != 1 for k in ("HALFPI", "PI")):
        raise Drift("pi/2's or pi's hi part is not a multiple of 2^-52, as flush.g takes")
    c["ENTRIES"] = n
    # The everyday path's window: twice the high word less W is below 2^31
    # for the biased exponents in [W / 2^21, W / 2^21 + 2^10); the fields at
    # most CUT apart; d split at its low SPLIT bits.
    window = one(r"const uint32_t wy = hy \* 2 - (0x[0-9A-Fa-f]+)u, wx = hx \* 2 - \1u;", everyday, "the window")
    low = int(window, 16) >> 21
    # [2^WLO, 2^WHI), multiples of 2^WFIX = 2^(WLO - 52)
    c["WLO"], c["WHI"], c["WFIX"] = str(low - 1023), str(low + 1024 - 1023), str(low - 1023 - 52)
    cut, twice = one(r"\(wy >> 21\) - \(wx >> 21\) \+ ([0-9]+) > ([0-9]+)u\)", everyday, "the everyday fields' cut")
    if int(twice) != 2 * int(cut):
        raise Drift("the everyday path takes fields %s apart one way, %s the other" % (cut, int(twice) - int(cut)))
    c["EVERYDAY_CUT"] = int(cut)
    mask = int(one(r"_mm_and_pd\(dv, _mm_castsi128_pd\(_mm_set_epi32\(0, 0, -1, (-[0-9]+)\)\)\)", everyday, "the split of d"))
    c["SPLIT"] = (-mask).bit_length() - 1
    if -mask != 1 << c["SPLIT"]:
        raise Drift("the split of d clears %d, not a number of low bits" % -mask)
    c["STEP_CUT"] = int(one(r"if \(o\.delta < -k - ([0-9]+)\) return 0;", source.body(angle, "inline int step("),
                            "step's small ratios"))
    turn = source.body(angle, "inline int nearestTurn(const Octant &o)")
    c["K"] = int(one(r"return step\(o, ([0-9]+)\);", turn, "the 32-bit turn"))
    if 2 ** c["K"] != n:
        raise Drift("the turn rounds 2^%d z, the table has %d entries" % (c["K"], n))
    # The everyday path's turned points have delta >= -k, where ulp(d)
    # divides 2^k ulp(n) (turn_facts), and the split leaves i dh and i dl
    # exact for every i <= 2^k (k <= SPLIT <= 53 - k).
    if c["EVERYDAY_CUT"] != c["K"] or not c["K"] <= c["SPLIT"] <= 53 - c["K"]:
        raise Drift("the everyday path: fields up to %d apart (k = %d), d split at %d bits"
                    % (c["EVERYDAY_CUT"], c["K"], c["SPLIT"]))
    source.states(angle, "w is within 2^-43 of 128 z + 256.5", "the everyday path's turn")
    source.states(angle, "from n/d in floating point, within 2^-43 of the exact rounding.", "nearestTurn's comment")
    # The bounds the comment states, which the steps below check.
    prose = source.prose(angle)
    c["TL_STATED"] = one(r"tl = remainder / X within 2\^-([0-9.]+) \|T\|", prose, "tl's stated bound")
    c["TH_STATED"] = one(r"\(th within 2\^-([0-9]+) \(1 \+ 2\^-([0-9]+)\) \|T\| of T\)", prose, "th's stated bound")
    c["E_STATED"] = one(r"e is below 2\^-([0-9.]+)\.", prose, "e's stated bound")
    # The comment's words that the bounds below are taken from.
    for sentence in ("(within 4.01u of T:", "so below 2^-67.0;", "are below 2^-80;",
                     "In all below 2^-66.9 |T|, so below 2^-74.9 for a turned point.",
                     "whose error term is rounded once (below 2^-102).", "With the table (2^-104)",
                     "< err = 2^-73.", "tl: below 2^-%s." % c["TL_STATED"], "|T| <= 2^-8 (2^-8 (1 + 2^-42)",
                     # the allowance as the code has it: test.g proves it numerically
                     "stays below 2^-50.99 |T| (th within 2^-%s (1 + 2^-%s) |T| of T), under %s |th|"
                     % (c["TH_STATED"] + (c["FIRST_SCALE"],)),
                     "within 2^-50.99 of tl, and |tl| < 2^e <= 2^-52 |th|: below 2^-102.9 |th|.",
                     "e below 2^-102.8 |th| with tl's error", "err = 2^-100 |th| covers both.",
                     "within 2^-104.3 of C."):
        source.states(angle, sentence, "stage 1's comment")
    # A known slip: the comment says either the sentence that states too
    # tight a bound (reported, not failed), or its mended form, whose bound
    # is then checked like every other.
    c["MENDED"] = set()
    for step, (sentence, mended, _) in SLIPS.items():
        if mended in source.prose(angle):
            c["MENDED"].add(step)
        elif sentence not in source.prose(angle):
            raise Drift("the comment says neither %r nor %r: re-target slip %s in SLIPS in stage1.py to the "
                        "bound now written" % (sentence, mended, step))
    return c


def rounded(v, p, up):
    """The positive integer v rounded to p significant bits, down or up."""
    shift = max(0, v.bit_length() - p)
    down = (v >> shift) << shift
    return down + (1 << shift) if up and down != v else down


def rounded_fraction(v, p, mode):
    """The positive rational v rounded to p significant bits in `mode`."""
    e = v.numerator.bit_length() - v.denominator.bit_length()
    if F(2) ** e > v:
        e -= 1
    unit = F(2) ** (e - p + 1)
    m, rem = divmod(v / unit, 1)
    m = int(m)
    if rem and (mode == "up" or (mode == "ne" and (rem > F(1, 2) or (rem == F(1, 2) and m % 2)))):
        m += 1
    return m * unit


def turn_facts(p, k, cut, split):
    """The two facts of the turn that highpart.g takes, on p-bit numbers
    with a table of 2^k entries (the code: p = 53, k = 7). For every pair of
    significands n, d in [2^(p-1), 2^p) and every delta <= 0 with z <= 1,
    and i as either target computes it (exactly, floor(2^k z + 1/2), and as
    `step`: 0 for delta < -k - cut, else the rounded n/d times 2^(delta + k)
    plus 1/2 rounded, in each mode, truncated), where i >= 1:
    Y = 2^k n - i d 2^-delta is a p-bit number, and in a directed mode the
    rounded i n added to 2^k d 2^-delta and rounded is X rounded once.
    For delta >= -k, every i with |2^k z - i| <= 1/2 + 2^-p, and a `split`
    (None: not checked), also the three facts of the everyday path of 32-bit
    x86,
    which splits d into dh, d with its low `split` bits cleared, and
    dl = d - dh: i dh and i dl are p-bit numbers, and so is
    2^k n - i dh 2^-delta (= Y + i dl 2^-delta), so that
    Y = (2^k n - i dh 2^-delta) - i dl 2^-delta is computed exactly.
    Returns the cases checked and the first that fails, if any."""
    cases = 0
    for delta in range(0, -(k + 4), -1):
        for d in range(2 ** (p - 1), 2 ** p):
            turned = d << -delta
            for n in range(2 ** (p - 1), min(2 ** p, turned + 1)):
                scaled = F(n << k, turned)  # 2^k z
                turns = {math.floor(scaled + F(1, 2))}
                stepped = set()
                if delta >= -k - cut:
                    for mode in MODES:
                        ratio = rounded_fraction(F(n, d), p, mode)
                        stepped.add(math.floor(rounded_fraction(ratio * F(2) ** (delta + k) + F(1, 2), p, mode)))
                turns |= stepped
                # The everyday path (delta >= -k): every i with
                # |2^k z - i| <= 1/2 + 2^-p, i from 1 to 2^k.
                everyday = set()
                if delta >= -k:
                    everyday = {i for i in (math.floor(scaled + F(1, 2) - F(1, 2 ** p)),
                                            math.floor(scaled + F(1, 2) + F(1, 2 ** p))) if 1 <= i <= 2 ** k}
                turns |= everyday
                dh = (d >> split) << split if split is not None else d
                for i in turns - {0}:
                    cases += 1
                    y = abs((n << k) - i * turned)
                    if y and rounded(y, p, False) != y:
                        return cases, "Y = %d (n %d, d %d, delta %d, i %d) is not a %d-bit number" % (y, n, d, delta, i, p)
                    if split is not None and i in everyday:
                        for what, v in (("i dh", i * dh), ("i dl", i * (d - dh)),
                                        ("2^k n - i dh 2^-delta", abs((n << k) - ((i * dh) << -delta)))):
                            if v and rounded(v, p, False) != v:
                                return cases, "%s = %d (n %d, d %d, delta %d, i %d) is not a %d-bit number" % (
                                    what, v, n, d, delta, i, p)
                    a, b = turned << k, i * n
                    for up in (False, True):
                        if rounded(a + rounded(b, p, up), p, up) != rounded(a + b, p, up):
                            return cases, "roughX rounds twice (n %d, d %d, delta %d, i %d, %s)" % (
                                n, d, delta, i, "upward" if up else "downward")
    return cases, None


def main():
    try:
        code = read_code()
    except Drift as d:
        source.fail(str(d))
    entries = code["ENTRIES"]
    u = F(1, 2 ** 52)
    # |T| <= a = 1/(2N) (1 + 2^-42); |th| <= a (1 + 4.01 2^-52).
    a = F(1, 2 * entries) * (1 + F(1, 2 ** 42))
    rel_th = F(401, 100) * u
    th_max = a * (1 + rel_th)
    # i = 1: |T| <= (1/(2N)) (1 + 2^-42) / (1 + 1/(2N^2)), z >= 1/(2N) (the smallest turn).
    th_max_i1 = a / (1 + F(1, 2 * entries * entries)) * (1 + rel_th)
    p_max = F(101, 100) * th_max ** 3 / 3                   # |p(th)| <= 1.01 T^3/3
    # |rest| = |(th - (s - kh)) + kl|, proved below 2^-49.71 by fast2sum.g
    # (up to 2^-51 for each error term in a directed mode, and the lo parts).
    rest_max = F(61, 100) * F(1, 2 ** 49)
    # The omitted term of the first test, tl (1 - q), against |th|: the comment's 2^-50.99 |T|.
    omitted = F(2) ** F(-5099, 100)
    e_turned = 2 ** -float(code["E_STATED"])   # the comment's e, which the budget below must establish
    e_small = F(2) ** F(-669, 10)      # relative to |T|, for small angles
    e_tiny = F(2) ** F(-1028, 10)      # relative to |th|, for the tiny angles with nothing to add
    table_c = F(2) ** F(-1043, 10)     # the table's pi/2 and pi: 2^-106 pi < 2^-104.3 (tables.py)

    # (name, file, formats, stated bound or None, cases [(label, values)])
    steps = []
    # roughX to nearest: two roundings (highpart.g's hints); in a directed
    # mode one rounding of X (turn_facts). The quotient rounds in roughX's
    # mode (Y of X's sign) or in its mirror (Y of the other sign).
    two_roundings = "\n".join((
        "(a - A) / A -> (ta - tu) / tu { A <> 0, tu <> 0 };",
        "(s - X) / X -> ((a - A) / A) * (A / X) + ((b - B) / B) * (B / X) { X <> 0, A <> 0, B <> 0 };",
        "A / X -> 1 / (1 + B / A) { X <> 0, A <> 0 };",
        "B / X -> 1 / (1 + A / B) { X <> 0, B <> 0 };",
        "B / A -> (i / 128) * z { A <> 0, tu <> 0 };",
        "A / B -> 1 / ((i / 128) * z) { A <> 0, B <> 0, tu <> 0 };",
        "(xr - X) / X -> ((xr - s) / s) + ((s - X) / X) + ((xr - s) / s) * ((s - X) / X) { X <> 0, s <> 0 };"))
    roughx = {"ROUGHX": lambda mode: "rnd(s)" if mode == "ne" else "rnd(X)",
              "XRHINTS": lambda mode: two_roundings if mode == "ne" else "",
              "XRB": hexup(F(1, 2 ** 51) * (1 + F(1, 2 ** 50)))}
    th_stated = F(1, 2 ** int(code["TH_STATED"][0])) * (1 + F(1, 2 ** int(code["TH_STATED"][1])))
    steps.append(("highpart", "highpart.g", DOUBLE, th_stated,
                  [("Y of X's sign", dict(roughx, QMODE=lambda mode: mode)),
                   ("Y of the other sign", dict(roughx, QMODE=lambda mode: MIRROR[mode]))]))
    thb = 2 * rel_th  # |D| <= 4.01 2^-52 T with T <= 2
    xrb = F(1, 2 ** 51) * (1 + F(1, 2 ** 50))  # roughX: two roundings, proved by highpart.g
    # Turned points: X = 128 d 2^-delta + i n >= 2^59 + 2^52 (i >= 1, n, d >= 2^52).
    ucases = (("U = 2^-53, 2^-52", "T in [1, 2] /\\ U in [1b-53, 1b-52] /\\ U / T in [1b-54, 1b-52]"),
              # th >= 2: T >= 2 / (1 + 4.01 2^-52)
              ("U = 2^-51", "T in [%s, 2] /\\ U in [1b-51, 1b-51] /\\ U / T in [1b-52, %s]"
               % (hexdown(2 / (1 + rel_th)), hexup(F(1, 2 ** 52) * (1 + rel_th)))))
    for name, filename, vcases in (("lowpart", "lowpart.g", (("v >= 1", "v in [1, 1b63]"), ("v <= -1", "v in [-1b63, -1]"))),
                                   ("lowpart0", "lowpart0.g", (("v = 0", "v in [0, 0]"),))):
        steps.append((name, filename, DOUBLE, 2 ** -float(code["TL_STATED"]), [
            ("%s, %s" % (label, ulabel), {"CASE": case, "UCASE": ucase, "THB": hexup(thb), "THR": hexup(rel_th),
                                          "XRB": hexup(xrb), "XRANGE": "[%d, 1b70]" % (2 ** 59 + 2 ** 52)})
            for label, case in vcases for ulabel, ucase in ucases]))
    # Small angles: tl's error relative to the remainder's value D, |D| < 2^e
    # <= 2^-52 |th|: the bound stated against |th| is 2^52 times the proved one.
    steps.append(("lowsmall", "lowsmall.g", DOUBLE, F(2) ** F(-1029, 10) * 2 ** 52, [("rem >= 1", {})]))
    steps.append(("poly", "poly.g", DOUBLE, F(1, 2 ** 67) / (1 + F(1, 2 ** 49)), [
        ("turned points", {"TS": "th", "DEFS": "", "CASE": "th in [1b-71, %s]" % hexup(th_max)}),
        # small angles: th = n/d, ts = th 2^delta (-100 <= delta <= -9)
        ("small angles", {"TS": "ts", "DEFS": "ts = th * unit;",
                          "CASE": "th in [0x1p-1, 0x1p+1] /\\ unit in [1b-100, 1b-8] /\\ ts in [1b-101, %s]"
                                  % hexup(th_max)})]))
    steps.append(("turn", "turn.g", DOUBLE, F(1, 2 ** 43), [("i from w = n/d 128 + 256.5", {})]))
    steps.append(("reduction", "reduction.g", DOUBLE, F(1, 2 ** 43), [
        ("i = round(2^%d z)" % k, {"K": str(k), "TOP": "1b%d" % k}) for k in (code["K"], 3)]))
    th_range = "thx in [-%s, %s]" % (hexup(th_max), hexup(th_max))
    atan_pos = "ahx in [%s, %s]" % (code["ATAN1"], code["ATANMAX"])
    atan_neg = "ahx in [-%s, -%s]" % (code["ATANMAX"], code["ATAN1"])
    f2s = []
    for cname in ("HALFPI", "PI"):
        for label, rng in (("+", atan_pos), ("-", atan_neg)):
            f2s.append(("C = %s, %s atan(i/N)" % (cname.lower(), label),
                        {"CH": code[cname], "CL": code[cname + "_LO"], "REST": hexup(rest_max),
                         "CASE": rng + " /\\ " + th_range}))
    steps.append(("fast2sum", "fast2sum.g", DOUBLE, F(1, 2 ** 102), f2s))
    steps.append(("fast2sum0", "fast2sum0.g", DOUBLE, F(1, 2 ** 102), [
        ("i = 1", {"REST": hexup(rest_max), "CASE": "ahx in [%s, %s] /\\ thx in [-%s, %s]"
                   % (code["ATAN1"], code["ATAN1"], hexup(th_max_i1), hexup(th_max))}),
        ("i >= 2", {"REST": hexup(rest_max), "CASE": "ahx in [%s, %s] /\\ %s" % (code["ATAN2"], code["ATANMAX"], th_range)})]))

    # Small angles next to pi/2 and pi: |ts| = z (1 + 2^-52) < 2^-8 (1 + 2^-51).
    ts_max = a * (1 + F(1, 2 ** 51))
    steps.append(("near", "near.g", DOUBLE, F(1, 2 ** 102), [
        ("C = %s" % cname.lower(), {"CH": code[cname], "CL": code[cname + "_LO"], "TSMAX": hexup(ts_max),
                                    "PMAX": hexup(F(101, 100) * ts_max ** 3 / 3), "REST": hexup(rest_max + p_max)})
        for cname in ("HALFPI", "PI")]))
    tiny_z = F(2) ** (code["TINY"] + 1)   # delta < TINY: z < 2^(TINY + 1)
    tests = [
        ("second test (with tl)", {
            "ERR": code["SECOND_ERR"], "AREST": "restx",
            "CASE": "sx in [1b-9, 4] /\\ restx in [-%s, %s] /\\ tailx in [-%s, %s] /\\ omitted in [0, 0] /\\ e in [-%s, %s]"
                    % (hexup(rest_max + p_max), hexup(rest_max + p_max), hexup(2 * omitted * th_max),
                       hexup(2 * omitted * th_max), hexup(e_turned), hexup(e_turned))}),
        ("first test (tl left out)", {
            "ERR": "rnd(rnd(th * %s) + %s)" % (code["FIRST_SCALE"], code["FIRST_ERR"]),
            # err within its roundings of th S: err -+ omitted against th (S -+ omitted / th)
            "HINTS": "".join("err %s omitted -> (err - th * %s) + th * (%s %s omitted / th) { th <> 0 };\n"
                             % (sign, code["FIRST_SCALE"], code["FIRST_SCALE"], sign) for sign in "+-")
                     + "err - th * {S} -> (err - (rnd(th * {S}) + {E})) + (rnd(th * {S}) - th * {S}) + {E};\n".format(
                         S=code["FIRST_SCALE"], E=code["FIRST_ERR"]),
            "CASE": "th in [1b-71, %s] /\\ sx in [1b-9, 4] /\\ restx in [-%s, %s] /\\ tailx in [-%s, %s] /\\ "
                    "omitted / th in [-%s, %s] /\\ e in [-%s, %s]"
                    % (hexup(th_max), hexup(rest_max), hexup(rest_max), hexup(p_max), hexup(p_max),
                       hexup(omitted * (1 + rel_th) * (1 + F(1, 2 ** 40))), hexup(omitted * (1 + rel_th) * (1 + F(1, 2 ** 40))),
                       hexup(e_turned), hexup(e_turned))}),
        ("small angles, in units of 2^delta", {
            "ERR": "th * %s" % code["SMALL_SCALE"],
            "CASE": "th in [0x1p-1, 0x1p+1] /\\ sx in [0x1p-1, 0x1p+1] /\\ s - th in [0, 0] /\\ restx in [-1b-16, 1b-16] /\\ "
                    "tailx in [-1b-48, 1b-48] /\\ omitted in [0, 0] /\\ e / th in [-%s, %s]"
                    % (hexup(e_small * (1 + F(1, 2 ** 48))), hexup(e_small * (1 + F(1, 2 ** 48))))}),
        # delta < TINY, nothing to add: s = th, rest = 0, tail = tl (|tl| < 2^-52 |th| (1 + 2^-50):
        # |rem| < d, 2^e <= 2^-52 |th|, and lowsmall.g's two roundings)
        ("tiny angles, in units of 2^delta", {
            "ERR": "th * %s" % code["TINY_SCALE"],
            "CASE": "th in [0x1p-1, 0x1p+1] /\\ sx in [0x1p-1, 0x1p+1] /\\ s - th in [0, 0] /\\ restx in [0, 0] /\\ "
                    "tailx / th in [-%s, %s] /\\ omitted in [0, 0] /\\ e / th in [-%s, %s]"
                    % (hexup(u * (1 + F(1, 2 ** 50))), hexup(u * (1 + F(1, 2 ** 50))), hexup(e_tiny), hexup(e_tiny))}),
        ("small angles next to pi/2 and pi", {
            "ERR": code["TURN_ERR"],
            # rest = (ts - (s - ch)) + (c.lo + p unit), below 2^-50 + |p| (near.g);
            # tail = tl (unit - q unit), |tl| < 2^-52 |th| in units of 2^delta
            "CASE": "sx in [1, 4] /\\ restx in [-%s, %s] /\\ tailx in [-1b-58, 1b-58] /\\ omitted in [0, 0] /\\ "
                    "e in [-%s, %s]" % (hexup(rest_max + p_max), hexup(rest_max + p_max), hexup(e_turned), hexup(e_turned))}),
    ]
    steps.append(("test", "test.g", DOUBLE, None, tests))

    # The steps in `wide`: exact at every x87 precision (and the one on double).
    exact_goals = "c1 - r * 0x1p-540 in [0, 0] /\\ b1 - b * 0x1p-600 in [0, 0]"
    wide_goals = exact_goals + " /\\ c2 - c1 * S in [0, 0] /\\ b2 - b1 * S2 in [0, 0] /\\ b3 - b * S3 in [0, 0]"
    steps.append(("x87", "x87.g", X87, None, [("fromCell, scaledDown", {"GOALS": wide_goals})]))
    steps.append(("x87d", "x87.g", DOUBLE, None, [("fromCell, scaledDown on double", {"GOALS": exact_goals})]))
    steps.append(("flush", "flush.g", DOUBLE, None, [("every double step, any MXCSR", {})]))
    steps.append(("convert", "convert.g", DOUBLE, None, [("toDouble from two 32-bit halves", {})]))

    failed = []
    # highpart.g's two facts of the turn, on p-bit numbers with 2^k table
    # entries, step's cut as the code has it.
    for p, k in TURN_FACTS:
        # The code's split scaled (k + 1 bits for 2^k entries where the
        # code has 8 for 2^7), where p-bit numbers leave room for it.
        split = k + code["SPLIT"] - code["K"]
        split = split if split <= p - k else None
        count, wrong = turn_facts(p, k, code["STEP_CUT"], split)
        print("turn      %d-bit numbers, 2^%d entries, step's 0 below delta = -k - %d: Y exact, roughX one rounding "
              "in a directed mode%s, %d cases: %s"
              % (p, k, code["STEP_CUT"], ", d split at %d bits (i dh, i dl, 2^k n - i dh exact)" % split if split else "",
                 count, wrong or "ok"))
        if wrong:
            failed.append("turn (%d bits, 2^%d entries)" % (p, k))
    proved = {}
    for name, filename, formats, stated, cases in steps:
        template = (HERE / filename).read_text()
        worst = F(0)
        before = len(failed)
        runs = []
        for label, values in cases:
            for (fname, fmt), mode in ((f, m) for f in formats for m in MODES):
                try:
                    filled = {k: v(mode) if callable(v) else v for k, v in values.items()}
                    text = fill(template, dict(dict(AREST="rest", HINTS=""), **filled, MODE=mode, FORMAT=fmt, BOUND="?",
                                               **{k: v for k, v in code.items() if isinstance(v, str)}))
                except Drift as d:
                    source.fail("%s: %s" % (filename, d))
                runs.append((label, fname, mode, text))
        with ThreadPoolExecutor(max_workers=JOBS) as pool:
            results = list(pool.map(lambda r: run_gappa(r[3]), runs))
        for (label, fname, mode, _), (ok, bounds, out, path) in zip(runs, results):
            if not ok or (stated is not None and not bounds):
                failed.append("%s (%s, %s, %s)" % (name, label, fname, mode))
                print("%s, %s, %s, %s: Gappa FAILED (%s)\n%s" % (name, label, fname, mode, path,
                                                          "\n".join(out.splitlines()[-12:])))
                continue
            if bounds:
                worst = max(worst, max(bounds))
        arith = ", ".join(f for f, _ in formats)
        if len(failed) > before:
            print("%-9s FAILED" % name)
            continue
        if stated is None:
            print("%-9s proved in all four modes (%s), every case: %s" % (name, arith, "; ".join(l for l, _ in cases)))
            continue
        proved[name] = worst
        slip = name in SLIPS and name not in code["MENDED"]
        if name in code["MENDED"]:
            stated = SLIPS[name][2]
        holds = worst <= stated
        verdict = "ok" if holds else ("SLIP, known: the comment says %r, proved 2^%.4f; mend it to %r"
                                      % (SLIPS[name][0], log2(worst), SLIPS[name][1]) if slip else "FAILED")
        if not holds and not slip:
            failed.append(name)
        print("%-9s proved 2^%.3f, stated 2^%.3f (%d cases x 4 modes, %s): %s"
              % (name, log2(worst), log2(stated), len(cases), arith, verdict))

    # The budget of the turned points, from the proved pieces: relative to
    # |T| the polynomial's evaluation, the series' truncation (Sollya), the
    # expansion about th and tl; then absolute, with |T| <= a, the table
    # (2^-106 relative, tables.py) of atan(i/N) <= pi/4 and of C <= pi, the
    # two Fast2Sum error terms, and the additions of the low parts (kl's
    # two, rest's one). The test's own roundings (of rest + p, of the
    # allowance, of the tail) are in test.g, which takes e as proved here.
    if all(k in proved for k in ("highpart", "poly", "lowpart", "lowpart0", "lowsmall", "fast2sum", "fast2sum0")):
        tl_turned = max(proved["lowpart"], proved["lowpart0"])
        truncation = F(2) ** polynomial.TRUNCATION  # proved by polynomial.py
        # The expansion about th: the code adds p(th) + tl (1 - q) for
        # p(T) + D, D = T - th. With xi between th and T, |xi| <= A = th_max,
        # p(T) - p(th) + th^2 D is the integral of p'(xi) + th^2 =
        # (th^2 - xi^2) + xi^4 - xi^6 + xi^8, at most |D| 2A + A^4 in size
        # (A^2 < 1); q against th^2 adds |D| 2^-52 A^2. Relative to |T|, with
        # |D| <= r |T| (highpart) and |T| <= a:
        r = proved["highpart"]
        expansion = r * (2 * th_max * r * a + th_max ** 4 + u * th_max ** 2)
        ok_expansion = expansion <= F(1, 2 ** 80)
        print("expansion proved 2^%.3f |T| (the neglected terms about th), stated 2^-80: %s"
              % (log2(expansion), "ok" if ok_expansion else "FAILED"))
        if not ok_expansion:
            failed.append("expansion")
        # The first test's omitted term: |tl (1 - q)| <= |T - th| + tl's
        # error, and the two roundings of 1 - q (<= 1) and the product.
        left_out = (r + tl_turned) * (1 + u) ** 2
        ok_left = left_out <= omitted
        print("omitted   |tl (1 - q)| <= 2^%.3f |T|, stated 2^-50.99 |T|: %s"
              % (log2(left_out), "ok" if ok_left else "FAILED"))
        if not ok_left:
            failed.append("omitted")
        relative = proved["poly"] * (1 + F(1, 2 ** 49)) + truncation + expansion + tl_turned
        table = F(1, 2 ** 106) * (F(4) + F(1))  # pi/4 + pi < 5
        # kl's two sums and rest's (results below |rest|'s bound), and the
        # second test's tail tl (1 - q): the rounding of 1 - q and of the product.
        additions = 3 * u * rest_max + 2 * u * (2 * omitted * th_max)
        e = relative * a + table + 2 * max(proved["fast2sum"], proved["fast2sum0"]) + additions
        # Small angles: tl's error (lowsmall, against |th|) for lowpart's,
        # relative to T' = z 2^-delta, |th| <= |T'| (1 + u).
        tl_small = proved["lowsmall"] / 2 ** 52 * (1 + u)
        # and the tail tl (1 - q), |tl| < 2^-52 |th| (1 + 2^-50): two roundings.
        small = relative - tl_turned + tl_small + 2 * u * u * (1 + F(1, 2 ** 50)) * (1 + u)
        # Tiny angles with nothing to add: tl's error and atan(z) against z,
        # below z^2/3 relative (z < 2^(TINY + 1)).
        tiny = tl_small + tiny_z ** 2 / 3
        holds = e <= e_turned and small <= e_small and tiny <= e_tiny
        print("budget    turned points: e <= 2^%.3f (2^%.3f |T| before the sum), stated 2^-%s; "
              "small angles: 2^%.3f |T|, stated 2^-66.9; tiny angles: 2^%.3f |th|, stated 2^-102.8: %s"
              % (log2(e), log2(relative), code["E_STATED"], log2(small), log2(tiny), "ok" if holds else "FAILED"))
        if not holds:
            failed.append("budget")
    if failed:
        print("stage 1: FAILED: %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
