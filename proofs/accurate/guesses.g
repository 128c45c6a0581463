# The quotient's guesses of the 128- and 192-bit levels (angle_accurate.cpp
# quotient, angle_deep.cpp deepQuotient) under flush-to-zero and
# denormals-are-zero, the 32-bit DLL's SSE2 steps under any MXCSR setting.
# Each step: x (the 128-bit level) or x halved (the 192-bit level, whose x
# may reach 2^64) to double (toDouble: from two 32-bit halves, each part
# exact, convert.g, so one rounding of the integer), the 192-bit level's
# doubling, the reciprocal, its scaling by G = 2^s or 2^(s + 2) (twoTo,
# built from its bits), the remainder to double (r's low word, or floor(r /
# 4) in the 192-bit level: a signed word either way), the product, and
# truncate's steps (e 2^-31; h 2^31 for h = trunc(e 2^-31), an integer below
# 2^31 in size; l = e - h 2^31). Shown: every operand and result is a
# multiple of 2^-1000, so it is zero or at least 2^-1000 in magnitude: no
# operand is subnormal and no result tiny, and each step gives what it gives
# in plain double arithmetic in that rounding mode. So the flushing never
# changes a guess (and a guess only proposes a digit: the exact remainder in
# integers checks it either way). A zero remainder gives zero products
# (exact); negative values are the mirror image.
@rnd = float<ieee_64, @MODE@>;
xd = rnd(x);                     # toDouble(x), or toDouble(x >> 1)
x2 = rnd(xd * 2);                # the 192-bit level: times 2
inv = rnd(1 / xd);
inv2 = rnd(1 / x2);
sc = rnd(inv * G);               # inverse * twoTo(s) or twoTo(s + 2)
sc2 = rnd(inv2 * G);
rd = rnd(r);                     # toDouble of r's word
e = rnd(rd * sc);
e2 = rnd(rd * sc2);
eh = rnd(e * 0x1p-31);           # truncate: v 2^-31
eh2 = rnd(e2 * 0x1p-31);
hp = rnd(h * 2147483648);        # double(h) 2^31
l = rnd(e - hp);
l2 = rnd(e2 - hp);
{ x in [1b51, 1b63] /\ @FIX(x, 0) /\ r in [1, 1b63] /\ @FIX(r, 0) /\ G in [@GMIN@, @GMAX@] /\ @FLT(G, 1)
  /\ h in [0, 1b31] /\ @FIX(h, 0)
  -> @FIX(xd, -1000) /\ @FIX(x2, -1000) /\ @FIX(inv, -1000) /\ @FIX(inv2, -1000) /\ @FIX(sc, -1000)
  /\ @FIX(sc2, -1000) /\ @FIX(rd, -1000) /\ @FIX(e, -1000) /\ @FIX(e2, -1000) /\ @FIX(eh, -1000)
  /\ @FIX(eh2, -1000) /\ @FIX(hp, -1000) /\ @FIX(l, -1000) /\ @FIX(l2, -1000) }
