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
