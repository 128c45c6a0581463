# Stage 1, turned points: T = Y/X as th (angle.cpp, turnedAngle and highPart).
#   roughX = termSign makeDouble(d, 7 - delta) + double(i) (termSign n)
#   th     = toDouble(Y) / roughX                 (Y with its own sign)
# X > 0 here: termSign = -1 negates both terms of roughX before the same two
# roundings, the mirror image under the mirrored mode (upward for downward,
# the others themselves). Y keeps its own sign, so the quotient of the
# magnitudes rounds in the same mode as roughX when Y > 0 and in the
# mirrored one when Y < 0: stage1.py runs every pair, @MODE@ for roughX and
# @QMODE@ for the quotient. Two facts of the turn, checked exhaustively on
# p-bit numbers by stage1.py:
#   - Y is exact: Y = 2^-delta d (128 z - i), |128 z - i| <= 1/2 (1 + 2^-42)
#     (at delta = -8, i = 1 only for n >= d - 1: 1/2 (1 + 2^-52)), a multiple of
#     2^min(7, -delta) below 2^53 times that unit;
#   - in a directed mode roughX is X rounded once: i n < 2^60, so its unit
#     divides 2^7, hence 128 d 2^-delta, and the rounded i n plus
#     128 d 2^-delta is X rounded to i n's unit, a finer grid than X's
#     (i n <= X), which the second rounding rounds on as it would X.
# To nearest roughX is two roundings, each within half a unit.
@rnd = float<@FORMAT@, @MODE@>;
@rq = float<@FORMAT@, @QMODE@>;
A = 128 * tu;
B = i * n;
X = A + B;
T = y / X;
z = n / tu;                   # the reduced ratio, at least 2^-8 (1 - 2^-42)
ta = rnd(tu);
a = ta * 128;
b = rnd(B);
s = a + b;
xr = @ROUGHX@;                # roughX
q = y / xr;                   # Y exact
th = rq(q);
{ tu in [1b52, 1b62] /\ n in [1b52, 1b53] /\ i in [1, 128] /\ z in [1b-9, 1] /\ y in [1, 1b62]
  -> (th - T) / T in @BOUND@ /\ (xr - X) / X in [-@XRB@, @XRB@] }
@XRHINTS@
(q - T) / T -> -((xr - X) / X) / (1 + ((xr - X) / X)) { T <> 0, y <> 0, X <> 0, xr <> 0 };
(th - T) / T -> ((th - q) / q) + ((q - T) / T) + ((th - q) / q) * ((q - T) / T) { T <> 0, q <> 0 };
