"""Reads the constants that the proofs check straight from the sources.

Every proof takes its constants (thresholds, error allowances, coefficients,
table sizes) from the code through these helpers, never from a copy of its
own, so that a constant changed in the code is proved again as it now reads.
A constant the helpers cannot find any more (renamed, moved, restructured)
stops the run with the pattern that no longer matches: the proof then needs
re-targeting, see proofs/README.md.
"""

import re
import struct
import sys
from fractions import Fraction
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FUNCTIONS = ROOT / "src" / "functions"


class Drift(Exception):
    pass


def read(name):
    return (FUNCTIONS / name).read_text()


def body(text, signature):
    """The text of the function (or routine) whose definition begins with
    `signature`, from its opening brace to the matching closing one."""
    start = text.find(signature)
    if start < 0:
        raise Drift("no definition starting with %r" % signature)
    brace = text.index("{", start)
    depth = 0
    for k in range(brace, len(text)):
        depth += {"{": 1, "}": -1}.get(text[k], 0)
        if depth == 0:
            return text[brace:k + 1]
    raise Drift("unbalanced braces after %r" % signature)


HEX = r"[-+]?0x[0-9a-fA-F]+(?:\.[0-9a-fA-F]*)?p[-+]?[0-9]+"


def hexfloat(text):
    """An exact Fraction from a C hexadecimal float literal."""
    return Fraction(float.fromhex(text))


def one(pattern, text, what, flags=re.DOTALL):
    """The groups of the single match of `pattern` in `text`."""
    found = re.findall(pattern, text, flags)
    if len(found) != 1:
        raise Drift("%s: expected one match of %r, found %d" % (what, pattern, len(found)))
    return found[0]


def double_of_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bitcast_constant(text, name):
    """constexpr double NAME = std::bit_cast<double>(0x...ull);"""
    bits = one(r"constexpr double %s = std::bit_cast<double>\((0x[0-9A-Fa-f]+)ull\)" % name, text, name)
    return double_of_bits(int(bits, 16))


def hex_constant(text, name):
    """constexpr double NAME = 0x...p...;"""
    return float.fromhex(one(r"constexpr double %s = (%s);" % (name, HEX), text, name))


def int_constant(text, name):
    return int(one(r"constexpr int %s = ([0-9]+);" % name, text, name))


def fail(message):
    print("DRIFT: " + message, file=sys.stderr)
    sys.exit(1)


def prose(text):
    """The text with its // comment lines joined, for finding a sentence of
    a comment whatever its line breaks."""
    return re.sub(r"\s*\n\s*//\s*", " ", text)


def states(text, sentence, what):
    """Fails unless the comments of `text` state `sentence` (exact words)."""
    if sentence not in prose(text):
        raise Drift("%s: the comment no longer says %r" % (what, sentence))


def states_soft(text, sentence):
    """Whether the comments of `text` state `sentence`."""
    return sentence in prose(text)


def limb_product(level_text, signature, limbs, what):
    """Where 64-bit words are pairs of 32-bit registers, a level's product
    `signature` is formed by fixed::floorProduct<limbs> (fixed.hpp) instead:
    checks that it is the same floor, floor(a b / 2^(32 limbs - 4)) modulo
    2^(32 limbs), from limbs least significant first; that its 96-bit column
    accumulator cannot overflow (at most `limbs` products below 2^64 and a
    carry below (limbs + 1) 2^32 in each column); and that leaving out the
    low columns changes no floor it keeps: the dropped products' exact
    largest sum, with the largest part of the kept low limbs that passes
    the test, stays below the floor's point."""
    fixed = read("fixed.hpp")
    add = body(fixed, "[[gnu::always_inline]] inline void multiplyAdd(")
    for piece in ('"mull %[b]\\n\\t"', '"addl %%eax, %[s0]\\n\\t"', '"adcl %%edx, %[s1]\\n\\t"',
                  '"adcl $0, %[s2]"', ': "+a"(a), "=&d"(high), [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2)',
                  "const uint64_t p = uint64_t(a) * b;", "const uint64_t sum = ((uint64_t(s1) << 32) | s0) + p;",
                  "s2 += sum < p;", "s0 = uint32_t(sum);", "s1 = uint32_t(sum >> 32);"):
        if piece not in add:
            raise Drift("fixed::multiplyAdd no longer reads %r" % piece)
    columns = body(fixed, "[[gnu::always_inline]] inline void floorColumns(")
    for piece in ("uint32_t s0 = 0, s1 = 0, s2 = 0;", "for (int column = first; column < 2 * N - 1; ++column) {",
                  "for (int i = column < N ? 0 : column - N + 1; i <= (column < N ? column : N - 1); ++i)",
                  "multiplyAdd(a[i], b[column - i], s0, s1, s2);", "limbs[column] = s0;", "s0 = s1;", "s1 = s2;",
                  "s2 = 0;", "limbs[2 * N - 1] = s0;",
                  "for (int k = 0; k < N; ++k) out[k] = (limbs[N + k - 1] >> 28) | (limbs[N + k] << 4);",
                  "lowest = limbs[N - 1];"):
        if piece not in columns:
            raise Drift("fixed::floorColumns no longer reads %r" % piece)
    if "floorColumns<N, 0>(a, b, out, lowest);" not in body(fixed, "[[gnu::noinline]] void floorProductWhole("):
        raise Drift("fixed::floorProductWhole no longer forms every column")
    product = body(fixed, "[[gnu::always_inline]] inline void floorProduct(")
    first = one(r"floorColumns<N, N - (\d+)>\(a, b, out, lowest\);", product, "floorProduct's first column")
    threshold = one(r"if \(\(lowest & 0x0FFFFFFFu\) >= (0x[0-9A-Fa-f]+)u\) \[\[unlikely\]\]\s+"
                    r"floorProductWhole<N>\(a, b, out\);", product, "floorProduct's second try")
    first, threshold = limbs - int(first), int(threshold, 16)
    # The column sum below limbs 2^64 + (limbs + 1) 2^32 must stay below 2^96.
    if not limbs * 2 ** 64 + (limbs + 1) * 2 ** 32 < 2 ** 96:
        raise Drift("floorProduct<%d>: the column sum may pass its accumulator" % limbs)
    # The dropped columns 0..first-1: at most c + 1 products of (2^32 - 1)^2
    # in column c. Where the test lets the first try stand, the low 28 bits
    # of limb limbs - 1 are below the threshold and limb limbs - 2 is any:
    # P' mod 2^(32 limbs - 4) <= (threshold - 1) 2^(32(limbs - 1)) +
    # (2^32 - 1) 2^(32(limbs - 2)), and P' mod + D must stay below 2^(32 limbs - 4).
    dropped = sum(min(c + 1, limbs) * (2 ** 32 - 1) ** 2 * 2 ** (32 * c) for c in range(first))
    kept = (threshold - 1) * 2 ** (32 * (limbs - 1)) + (2 ** 32 - 1) * 2 ** (32 * (limbs - 2))
    if first != limbs - 2 or not kept + dropped < 2 ** (32 * limbs - 4):
        raise Drift("floorProduct<%d>: the columns left out may change the floor" % limbs)
    code = body(level_text, signature)
    call = "fixed::floorProduct<%d>(x, y, z);" % limbs
    if call not in code or "#if !defined(__SIZEOF_INT128__)" not in level_text:
        raise Drift("%s: no longer forms the 32-bit product by %r" % (what, call))
    return code
