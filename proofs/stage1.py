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
# Double arithmetic (SSE2, NEON), and the x87 at 53 bits with its wide
# exponent (the 32-bit DLL under the host's control word).
FORMATS = (("double", "ieee_64"), ("x87 53-bit", "53,-16445"))
JOBS = max(1, int(os.environ.get("JOBS", "4")))
SLIPS = {}  # issue 18's slips 1-4 are mended in angle.cpp's comments (issue 15)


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


def run_gappa(text):
    with tempfile.NamedTemporaryFile("w", prefix="tamberlo-proof-", suffix=".g", delete=False) as f:
        f.write(text)
        name = f.name
    p = subprocess.run(["gappa", name], capture_output=True, text=True)
    out = p.stdout + p.stderr
    # A warning about a hint (a denominator not known to be nonzero, two
    # sides not equal) would make the proof rest on an unchecked rewriting.
    ok = (p.returncode == 0 and "not satisfied" not in out and "Error" not in out
          and "assumed to be nonzero" not in out and "not trivially equal" not in out)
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
    turned = source.body(angle, "inline bool turnedAngle(const Octant &o, int i, double &out)")
    small = source.body(angle, "bool smallAngle(const Octant &o, double &out)")
    first = one(r"roundingTest\(s, rest, p, std::fabs\(th\) \* (%s) \+ (%s), out\)" % (source.HEX, source.HEX),
                turned, "the first test's allowance")
    c["FIRST_SCALE"], c["FIRST_ERR"] = first
    c["SECOND_ERR"] = one(r"roundingTest\(s, rest \+ p, tl \* \(1 - q\), (%s), out\)" % source.HEX,
                          turned, "the second test's allowance")
    c["SMALL_SCALE"] = one(r"roundingTestScaled\(th, p, tl \* \(1 - q\), std::fabs\(th\) \* (%s), o\.delta, out\)" % source.HEX,
                           small, "the small angles' allowance")
    c["TURN_ERR"] = one(r"tl \* \(unit - q \* unit\), (%s), out\)" % source.HEX, small,
                        "the allowance next to pi/2 and pi")
    pairs = re.findall(r"\{(%s), (%s)\}," % (source.HEX, source.HEX),
                       one(r"fastArctangent\[fastEntries \+ 4\] = \{(.*?)\n\};", tables, "fastArctangent"))
    n = source.int_constant(header, "fastEntries")
    c["ATAN1"], c["ATAN2"], c["ATANMAX"] = pairs[1][0], pairs[2][0], pairs[n][0]
    c["HALFPI"], c["HALFPI_LO"] = pairs[n + source.int_constant(header, "halfPiEntry")]
    c["PI"], c["PI_LO"] = pairs[n + source.int_constant(header, "piEntry")]
    c["ALMAX"] = max((float.fromhex(lo) for _, lo in pairs[1:n + 1]), key=abs)
    c["ALMAX"] = abs(c["ALMAX"]).hex()
    c["ENTRIES"] = n
    turn = source.body(angle, "inline int nearestTurn(const Octant &o)")
    c["K"] = int(one(r"return step\(o, ([0-9]+)\);", turn, "the 32-bit turn"))
    if 2 ** c["K"] != n:
        raise Drift("the turn rounds 2^%d z, the table has %d entries" % (c["K"], n))
    source.states(angle, "from n/d in floating point, within 2^-43 of the exact rounding.", "nearestTurn's comment")
    # The comment's words that the bounds below are taken from.
    for sentence in ("(within 4.01u of T:", "so below 2^-67.0;", "are below 2^-80;",
                     "In all below 2^-66.9 |T|,", "whose error term is rounded once (below 2^-102)",
                     "With the table (2^-104)", "tl = remainder / X within 2^-96.5 |T|",
                     "e + 2^-75.9 = 2^-74.3 < err = 2^-73.", "|T| <= 2^-8 (2^-8 (1 + 2^-42)",
                     "stays below 2^-49.99 |T|, under 1.5 * 2^-50 |th|", "e below 2^-66.9 |T|",
                     "err = 2^-65 |th| covers both."):
        source.states(angle, sentence, "stage 1's comment")
    for step, (sentence, _) in SLIPS.items():
        if sentence not in source.prose(angle):
            raise Drift("the comment no longer says %r: remove slip %s from SLIPS in stage1.py and "
                        "state the bound now written" % (sentence, step))
    return c


def main():
    try:
        code = read_code()
    except Drift as d:
        source.fail(str(d))
    entries = code["ENTRIES"]
    # |T| <= a = 1/(2N) (1 + 2^-42); |th| <= a (1 + 4.01 2^-52).
    a = F(1, 2 * entries) * (1 + F(1, 2 ** 42))
    rel_th = F(401, 100) * F(1, 2 ** 52)
    th_max = a * (1 + rel_th)
    # i = 1: |T| <= (1/(2N)) (1 + 2^-42) / (1 + 1/(2N^2)), z >= 1/(2N) (the smallest turn).
    th_max_i1 = a / (1 + F(1, 2 * entries * entries)) * (1 + rel_th)
    p_max = F(101, 100) * th_max ** 3 / 3                   # |p(th)| <= 1.01 T^3/3
    # |rest| = |(th - (s - kh)) + kl|, proved below 2^-49 by fast2sum.g.
    rest_max = F(1, 2 ** 49)
    # The omitted term of the first test, tl (1 - q), against |th|: the comment's 2^-49.99 |T|.
    omitted = F(2) ** F(-4999, 100)

    steps = []  # (name, file, stated bound or None, cases [(label, values)])
    steps.append(("highpart", "highpart.g", rel_th, [("turned points", {"XRB": hexup(F(1, 2 ** 51) * (1 + F(1, 2 ** 50)))})]))
    thb = 2 * rel_th  # |D| <= 4.01 2^-52 T with T <= 2
    xrb = F(1, 2 ** 51) * (1 + F(1, 2 ** 50))  # roughX: two roundings, proved by highpart.g
    # lowsmall models the small angles' former remainder (14 bits dropped,
    # 2^-90 |T|); angle.cpp's small angles now keep the whole 64-bit
    # remainder (tl within 2^-102.9 |th|), a step still to re-target here.
    for name, stated, xrange, rough in (("lowpart", F(2) ** F(-965, 10), "[1b59, 1b70]", xrb),
                                         ("lowsmall", F(2) ** F(-899, 10), "[1b52, 1b53]", F(0))):
        # Turned points: X = 128 d 2^-delta + i n; small angles: X = d, roughX exact.
        ucases = (("U = 2^-53, 2^-52", "T in [1, 2] /\\ U in [1b-53, 1b-52]"),
                  # th >= 2: T >= 2 / (1 + 4.01 2^-52)
                  ("U = 2^-51", "T in [%s, 2] /\\ U in [1b-51, 1b-51]" % hexdown(2 / (1 + rel_th))))
        steps.append((name, "lowpart.g", stated, [
            ("%s, %s" % (label, ulabel), {"CASE": case, "UCASE": ucase, "THB": hexup(thb), "XRB": hexup(rough),
                                          "XRANGE": xrange})
            for label, case in (("v >= 1", "v in [1, 1b60]"), ("v <= -1", "v in [-1b60, -1]"), ("v = 0", "v in [0, 0]"))
            for ulabel, ucase in ucases]))
    steps.append(("poly", "poly.g", F(1, 2 ** 67) / (1 + F(1, 2 ** 49)), [
        ("turned points", {"TS": "th", "DEFS": "", "CASE": "th in [1b-71, %s]" % hexup(th_max)}),
        # small angles: th = n/d, ts = th 2^delta (unit = 0 below 2^-100: then
        # p = 0 against a series below 2^-198 |th|)
        ("small angles", {"TS": "ts", "DEFS": "ts = th * unit;",
                          "CASE": "th in [0x1p-1, 0x1p+1] /\\ unit in [1b-100, 1b-8] /\\ ts in [1b-101, %s]"
                                  % hexup(th_max)})]))
    steps.append(("reduction", "reduction.g", F(1, 2 ** 43), [
        ("i = round(2^%d z)" % code["K"], {"K": str(code["K"]), "TOP": "1b%d" % code["K"]})]))
    th_range = "thx in [-%s, %s]" % (hexup(th_max), hexup(th_max))
    atan_pos = "ahx in [%s, %s]" % (code["ATAN1"], code["ATANMAX"])
    atan_neg = "ahx in [-%s, -%s]" % (code["ATANMAX"], code["ATAN1"])
    f2s = []
    for cname in ("HALFPI", "PI"):
        for label, rng in (("+", atan_pos), ("-", atan_neg)):
            f2s.append(("C = %s, %s atan(i/N)" % (cname.lower(), label),
                        {"CH": code[cname], "CL": code[cname + "_LO"], "REST": hexup(rest_max),
                         "CASE": rng + " /\\ " + th_range}))
    steps.append(("fast2sum", "fast2sum.g", F(1, 2 ** 103), f2s))
    steps.append(("fast2sum0", "fast2sum0.g", F(1, 2 ** 103), [
        ("i = 1", {"REST": hexup(rest_max), "CASE": "ahx in [%s, %s] /\\ thx in [-%s, %s]"
                   % (code["ATAN1"], code["ATAN1"], hexup(th_max_i1), hexup(th_max))}),
        ("i >= 2", {"REST": hexup(rest_max), "CASE": "ahx in [%s, %s] /\\ %s" % (code["ATAN2"], code["ATANMAX"], th_range)})]))

    # Small angles next to pi/2 and pi: |ts| = z (1 + 2^-52) < 2^-8 (1 + 2^-51).
    ts_max = a * (1 + F(1, 2 ** 51))
    steps.append(("near", "near.g", F(1, 2 ** 103), [
        ("C = %s" % cname.lower(), {"CH": code[cname], "CL": code[cname + "_LO"], "TSMAX": hexup(ts_max),
                                    "PMAX": hexup(F(101, 100) * ts_max ** 3 / 3), "REST": hexup(rest_max + p_max)})
        for cname in ("HALFPI", "PI")]))
    e_turned = F(2) ** F(-743, 10)   # the comment's e with the second test's own additions
    e_small = F(2) ** F(-669, 10)    # relative to |T|, for small angles
    tests = [
        ("second test (with tl)", {
            "ERR": code["SECOND_ERR"],
            "CASE": "sx in [1b-9, 4] /\\ restx in [-%s, %s] /\\ tailx in [-%s, %s] /\\ omitted in [0, 0] /\\ e in [-%s, %s]"
                    % (hexup(rest_max + p_max), hexup(rest_max + p_max), hexup(2 * omitted * th_max),
                       hexup(2 * omitted * th_max), hexup(e_turned), hexup(e_turned))}),
        ("first test (tl left out)", {
            "ERR": "rnd(rnd(th * %s) + %s)" % (code["FIRST_SCALE"], code["FIRST_ERR"]),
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
        ("small angles next to pi/2 and pi", {
            "ERR": code["TURN_ERR"],
            # rest = (ts - (s - ch)) + (c.lo + p unit), below 2^-49 + |p| (near.g);
            # tail = tl (unit - q unit), tl within 2^-51 of th in units of 2^delta
            "CASE": "sx in [1, 4] /\\ restx in [-%s, %s] /\\ tailx in [-1b-58, 1b-58] /\\ omitted in [0, 0] /\\ "
                    "e in [-%s, %s]" % (hexup(rest_max + p_max), hexup(rest_max + p_max), hexup(e_turned), hexup(e_turned))}),
    ]
    steps.append(("test", "test.g", None, tests))

    failed = []
    proved = {}
    for name, filename, stated, cases in steps:
        template = (HERE / filename).read_text()
        worst = F(0)
        before = len(failed)
        runs = []
        for label, values in cases:
            for (fname, fmt), mode in ((f, m) for f in FORMATS for m in MODES):
                try:
                    text = fill(template, dict(values, MODE=mode, FORMAT=fmt, BOUND="?",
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
            Path(path).unlink()
            if bounds:
                worst = max(worst, max(bounds))
        if len(failed) > before:
            print("%-9s FAILED" % name)
            continue
        if stated is None:
            print("%-9s proved in all modes and both arithmetics, every case: %s" % (name, "; ".join(l for l, _ in cases)))
            continue
        proved[name] = worst
        holds = worst <= stated
        verdict = "ok" if holds else ("SLIP, known: %s" % SLIPS[name][1] if name in SLIPS else "FAILED")
        if not holds and name not in SLIPS:
            failed.append(name)
        print("%-9s proved 2^%.3f, stated 2^%.3f (%d cases x 4 modes x 2 arithmetics): %s"
              % (name, log2(worst), log2(stated), len(cases), verdict))

    # The budget of the turned points, from the proved pieces: relative to
    # |T| the polynomial's evaluation, the series' truncation (Sollya), the
    # expansion about th (the comment's 2^-80, taken as stated: not yet
    # machine-checked) and
    # tl; then absolute, with |T| <= a, the table (2^-106 relative, tables.py)
    # of atan(i/N) <= pi/4 and of C <= pi, the two Fast2Sum error terms, the
    # three additions of the low parts (|kl|, |rest| < 2^-50), and rest + p.
    if all(k in proved for k in ("highpart", "poly", "lowpart", "lowsmall", "fast2sum", "fast2sum0")):
        truncation = F(2) ** polynomial.TRUNCATION  # proved by polynomial.py
        # The expansion about th: the code adds p(th) + tl (1 - q) for
        # p(T) + D, D = T - th. With xi between th and T, |xi| <= A = th_max,
        # p(T) - p(th) + th^2 D is the integral of p'(xi) + th^2 =
        # (th^2 - xi^2) + xi^4 - xi^6 + xi^8, at most |D| 2A + A^4 in size
        # (A^2 < 1); q against th^2 adds |D| 2^-52 A^2. Relative to |T|, with
        # |D| <= r |T| (highpart) and |T| <= a:
        r = proved["highpart"]
        expansion = r * (2 * th_max * r * a + th_max ** 4 + F(1, 2 ** 52) * th_max ** 2)
        ok_expansion = expansion <= F(1, 2 ** 80)
        print("expansion proved 2^%.3f |T| (the neglected terms about th), stated 2^-80: %s"
              % (log2(expansion), "ok" if ok_expansion else "FAILED"))
        if not ok_expansion:
            failed.append("expansion")
        relative = proved["poly"] * (1 + F(1, 2 ** 49)) + truncation + expansion + proved["lowpart"]
        table = F(1, 2 ** 106) * (F(4) + F(1))  # pi/4 + pi < 5
        tail_max = 2 * omitted * th_max  # tl (1 - q): two roundings
        additions = 3 * F(1, 2 ** 52) * rest_max + F(1, 2 ** 52) * (rest_max + p_max) + 2 * F(1, 2 ** 52) * tail_max
        e = relative * a + table + 2 * max(proved["fast2sum"], proved["fast2sum0"]) + additions
        small = relative - proved["lowpart"] + proved["lowsmall"]
        holds = e <= e_turned and small <= e_small
        print("budget    turned points: e <= 2^%.3f (2^%.3f |T| before the sum), stated 2^-74.3 (with the test's additions); "
              "small angles: 2^%.3f |T|, stated 2^-66.9: %s" % (log2(e), log2(relative), log2(small), "ok" if holds else "FAILED"))
        if not holds:
            failed.append("budget")
    if failed:
        print("stage 1: FAILED: %s" % ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
