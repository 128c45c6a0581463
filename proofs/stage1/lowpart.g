# Stage 1, turned points: tl from th's exact remainder (angle.cpp, lowPart).
#   rem = |Y| 2^-e - m X            (th = m 2^e, m in [2^52, 2^53)): exact
#   tl  = double(int64(rem >> 14)) * ((sign / roughX) * 2^(14 + e))
# Scaled so that T lies in [1, 2) (a relative error does not depend on the
# scale; X, the remainder and its 14 dropped bits do not move): U = 2^e is
# 2^-53, 2^-52, or 2^-51 where th rounds up to 2, D = T - th, and
# rem = D X / U = 2^14 v + phi with v = floor(rem / 2^14), phi in [0, 2^14).
# The cases: v >= 1, v <= -1 or v = 0, and U with its range of T.
@rnd = float<@FORMAT@, @MODE@>;
R = 16384 * v + phi;
D = R * U / X;
c = rnd(v);                   # double(int64(rem >> 14))
w = rnd(1 / xr);              # sign / roughX
f = w * 16384 * U;            # times 2^(14 + e): exact
tl = rnd(c * f);
ew = (w - 1 / X) * X;
{ @CASE@ /\ X in @XRANGE@ /\ D in [-@THB@, @THB@]
  /\ (xr - X) / X in [-@XRB@, @XRB@] /\ @UCASE@ /\ phi in [0, 16383]
  -> (tl - D) / T in @BOUND@ }
(tl - D) / T -> (tl - D) * (1 / T) { T <> 0 };
tl - D -> ((tl - c * f) / (c * f)) * (c * f) + (c * f - D) { c * f <> 0 };
c * f - D -> ((c - v) / v) * (v * f) + D * ew - phi * U * (w - 1 / X) - phi * U / X { v <> 0, X <> 0 };
v * f -> (D * (1 + ew) - phi * U * w) { X <> 0 };
ew -> ((w - 1 / xr) / (1 / xr)) * (X / xr) + (X / xr - 1) { X <> 0, xr <> 0 };
X / xr - 1 -> - ((xr - X) / X) / (1 + (xr - X) / X) { X <> 0, xr <> 0 };
X / xr -> 1 / (1 + (xr - X) / X) { X <> 0, xr <> 0 };
c * f -> (1 + (c - v) / v) * (v * f) { v <> 0 };
