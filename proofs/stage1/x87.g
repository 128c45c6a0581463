# The steps of the angle that run in `wide` (angle.cpp): on the 32-bit DLL
# the x87 register at the caller's precision (24, 53 or 64 bits) with its
# wide exponent, elsewhere double. The deciding roundings wide(s) + v and
# their stores are monotonic at every precision, and so is their
# composition: a bracket of the angle whose two ends give the same stored
# double gives the angle's double (stage1/test.g proves the brackets). What
# else runs there must be exact, which this shows in every mode:
#   fromCell:   r = wide(hi) + lo, the one rounding (hi + lo in [1, 2]);
#               r * 2^-540, then times 2^(e + 540) (-1080 <= e <= 1):
#               both exact at the wide exponent; on double the second
#               product is the store itself (a subnormal's second rounding).
#   scaledDown: a bound b = wide(s) + v of a small angle in units of 2^e
#               (s = th in [1/2, 2]), times 2^-600 for e < -1000, then times
#               2^e', -500 <= e' <= -400 (or 2^e, -1000 <= e <= -9, at once):
#               exact at the wide exponent; on double the last product is
#               the one rounding into double.
@rnd = float<@FORMAT@, @MODE@>;
r = rnd(hi + lo);
c1 = rnd(r * 0x1p-540);
c2 = rnd(c1 * S);
b = rnd(bx);
b1 = rnd(b * 0x1p-600);
b2 = rnd(b1 * S2);
b3 = rnd(b * S3);
{ hi in [1, 2] /\ @FLT(hi, 53) /\ lo in [1b-65, 1b-52] /\ @FIX(lo, -65) /\ S in [1b-540, 1b541] /\ @FLT(S, 1)
  /\ bx in [1b-3, 8] /\ S2 in [1b-500, 1b-400] /\ @FLT(S2, 1) /\ S3 in [1b-1000, 1b-9] /\ @FLT(S3, 1)
  -> @GOALS@ }
