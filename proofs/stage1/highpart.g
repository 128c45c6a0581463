# Stage 1, turned points: T = Y/X as th (angle.cpp, turnedAngle and highPart).
#   roughX = double(turned) * 128 + double(i n)     (turned = d 2^-delta)
#   th     = double(|Y|) * sign / roughX
# Y, turned, i n are exact integers; each conversion and operation rounds in
# the mode under proof. Y > 0 here: a negative Y is the mirror image, which
# the mirrored mode (upward for downward, the others themselves) covers.
@rnd = float<@FORMAT@, @MODE@>;
A = 128 * tu;
B = i * n;
X = A + B;
T = y / X;
z = n / tu;                   # the reduced ratio, at least 2^-8 (1 - 2^-42)
ta = rnd(tu);
a = ta * 128;
b = rnd(B);
s = a + b;
xr = rnd(s);                  # roughX
yr = rnd(y);
q = yr / xr;
th = rnd(q);
{ tu in [1b52, 1b62] /\ n in [1b52, 1b53] /\ i in [1, 128] /\ z in [1b-9, 1] /\ y in [1, 1b62]
  -> (th - T) / T in @BOUND@ /\ (xr - X) / X in [-@XRB@, @XRB@] }
(a - A) / A -> (ta - tu) / tu { A <> 0, tu <> 0 };
(s - X) / X -> ((a - A) / A) * (A / X) + ((b - B) / B) * (B / X) { X <> 0, A <> 0, B <> 0 };
A / X -> 1 / (1 + B / A) { X <> 0, A <> 0 };
B / X -> 1 / (1 + A / B) { X <> 0, B <> 0 };
B / A -> (i / 128) * z { A <> 0, tu <> 0 };
A / B -> 1 / ((i / 128) * z) { A <> 0, B <> 0, tu <> 0 };
(xr - X) / X -> ((xr - s) / s) + ((s - X) / X) + ((xr - s) / s) * ((s - X) / X) { X <> 0, s <> 0 };
(q - T) / T -> (((yr - y) / y) - ((xr - X) / X)) / (1 + ((xr - X) / X)) { T <> 0, y <> 0, X <> 0, xr <> 0 };
(th - T) / T -> ((th - q) / q) + ((q - T) / T) + ((th - q) / q) * ((q - T) / T) { T <> 0, q <> 0 };
