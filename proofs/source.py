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
    2^(32 limbs), from limbs least significant first, and that its 96-bit
    column accumulator cannot overflow (at most `limbs` products below 2^64
    and a carry below (limbs + 1) 2^32 in each column)."""
    fixed = read("fixed.hpp")
    product = body(fixed, "[[gnu::always_inline]] inline void floorProduct(")
    for piece in ("const uint64_t p = uint64_t(a[i]) * b[column - i];", "sum += p;", "overflows += sum < p;",
                  "limbs[column] = uint32_t(sum);", "sum = (sum >> 32) | (uint64_t(overflows) << 32);",
                  "overflows = 0;", "limbs[2 * N - 1] = uint32_t(sum);",
                  "for (int column = 0; column < 2 * N - 1; ++column) {",
                  "for (int i = column < N ? 0 : column - N + 1; i <= (column < N ? column : N - 1); ++i) {",
                  "for (int k = 0; k < N; ++k) out[k] = (limbs[N + k - 1] >> 28) | (limbs[N + k] << 4);"):
        if piece not in product:
            raise Drift("fixed::floorProduct no longer reads %r" % piece)
    # The column sum below limbs 2^64 + (limbs + 1) 2^32 must stay below 2^96
    # with the overflow count below 2^32.
    if not limbs * 2 ** 64 + (limbs + 1) * 2 ** 32 < 2 ** 67:
        raise Drift("floorProduct<%d>: the column sum may pass its accumulator" % limbs)
    code = body(level_text, signature)
    call = "fixed::floorProduct<%d>(x, y, z);" % limbs
    if call not in code or "#if !defined(__SIZEOF_INT128__)" not in level_text:
        raise Drift("%s: no longer forms the 32-bit product by %r" % (what, call))
    return code
