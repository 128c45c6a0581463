# Stage 1, small angles: tl from th's exact remainder (angle.cpp, smallAngle).
#   th  = +-m 2^e = n/d rounded once (d exact as roughX)
#   rem = n 2^-e - m d: exact (|rem| < d < 2^53, a double)
#   tl  = double(rem) * ((sign / roughX) * 2^e)
# The power of two is exact and does not change a relative error, so with
# D = rem / d (the value tl stands for, in units of 2^e) the two roundings,
# of the reciprocal and of the product, are all: the goal is tl's error
# relative to D. Since |D| < 1 (2^e in the code) and 2^e <= 2^-52 |th|, it
# is at most 2^-52 of |th| times this. rem > 0 here: a negative one is the
# mirror image under the mirrored mode; rem = 0 gives tl = 0 exactly.
@rnd = float<@FORMAT@, @MODE@>;
w = rnd(1 / d);
tl = rnd(r * w);
D = r / d;
{ d in [1b52, 1b53] /\ r in [1, 1b53] /\ @FIX(r, 0) /\ @FIX(d, 0)
  -> (tl - D) / D in @BOUND@ }
(tl - D) / D -> ((tl - r * w) / (r * w)) * (1 + (w - 1 / d) / (1 / d)) + (w - 1 / d) / (1 / d) { D <> 0, r * w <> 0, d <> 0 };
