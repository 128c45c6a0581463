# Stage 1, tinyQuotient (angle.cpp): y/x for exponent fields more than
# @THRESH@ apart, |y| < x, y normal and delta >= @LEAST@, on every build but
# the 32-bit DLL (where `wide` is double).
#   z = n/d 2^delta, n and d the significands (integers in [2^52, 2^53)),
#   S = 2^delta, @LEAST@ <= delta <= -@FIRST@ (y and x normal: delta is the
#   difference of their exponent fields)
#   th = y/x: one rounding of z in the mode under proof (y's sign only mirrors it)
#   atan(z) = z (1 - eps), eps = z^2/3 - z^4/5 + ..., an alternating series
#   with decreasing terms (z < 1): 0 < eps <= z^2/3, eps = W z^2 with W in [0, 1/3]
# Shown: z is normal (at least 2^-1022 (1 + 2^-53)) and so is th: the
# division rounds to 53 bits (within @BOUND@ of z relatively, no subnormal
# loss, nothing for flush-to-zero to act on; y and x are normal, nothing
# for denormals-are-zero either); eps below 2^-@EPS@, so that z and atan(z)
# lie within 2^-@EPS@ z of each other (tiny.md: no point of the grid of doubles
# and midpoints lies between them).
@rnd = float<ieee_64, @MODE@>;
z = (n / d) * S;
th = rnd(z);
eps = W * (z * z);
{ n in [1b52, 9007199254740991] /\ @FIX(n, 0) /\ d in [1b52, 9007199254740991] /\ @FIX(d, 0)
  /\ S in [1b@LEAST@, 1b-@FIRST@] /\ @FLT(S, 1) /\ W in [0, 0x1.5555555555556p-2]
  -> z in [0x1.00000000000008p-1022, 1b-@THRESH@] /\ th in [1b-1022, 1b-@THRESH@] /\ (th - z) / z in @BOUND@
     /\ eps in [0, 1b-@EPS@] }
