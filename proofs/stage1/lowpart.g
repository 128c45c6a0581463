# Stage 1, turned points: tl from th's exact remainder (angle.cpp, lowPart).
#   rem = |Y| 2^-e - m X            (th = m 2^e, m in [2^52, 2^53)): exact
#   tl  = double(int64(rem >> 14)) * ((sign / roughX) * 2^(14 + e))
# Scaled so that T lies in [1, 2) (a relative error does not depend on the
# scale; X, the remainder and its 14 dropped bits do not move): U = 2^e is
# 2^-53, 2^-52, or 2^-51 where th rounds up to 2, D = T - th (within 4.01u
# of T, highpart.g), and rem = D X / U = 2^14 v + phi with
# v = floor(rem / 2^14) nonzero here (lowpart0.g: v = 0), phi in [0, 2^14).
# With G = D/T and H = phi U / (X T), the dropped bits' share:
#   tl - D = (tl - c f) + (c - v) f + v (f - 2^14 U / X) - phi U / X.
@rnd = float<@FORMAT@, @MODE@>;
R = 16384 * v + phi;
D = R * U / X;
c = rnd(v);                   # double(int64(rem >> 14))
w = rnd(1 / xr);              # sign / roughX
f = w * 16384 * U;            # times 2^(14 + e): exact
tl = rnd(c * f);
ew = (w - 1 / X) * X;
G = D / T;
H = phi * U / (X * T);
{ @CASE@ /\ X in @XRANGE@ /\ D / T in [-@THR@, @THR@]
  /\ (xr - X) / X in [-@XRB@, @XRB@] /\ @UCASE@ /\ phi in [0, 16383]
  -> (tl - D) / T in @BOUND@ }
(tl - D) / T -> ((tl - c * f) / (c * f)) * (1 + (c - v) / v) * (1 + ew) * (G - H) + ((c - v) / v) * (1 + ew) * (G - H) + ew * (G - H) - H { T <> 0, c * f <> 0, v <> 0, X <> 0 };
H -> phi * (U / T) / X { X <> 0, T <> 0 };
ew -> ((w - 1 / xr) / (1 / xr)) * (X / xr) + (X / xr - 1) { X <> 0, xr <> 0 };
X / xr - 1 -> - ((xr - X) / X) / (1 + (xr - X) / X) { X <> 0, xr <> 0 };
X / xr -> 1 / (1 + (xr - X) / X) { X <> 0, xr <> 0 };
