# Stage 1, small angles next to pi/2 and pi (angle.cpp, smallAngle):
#   s    = ch + ts                      (ts = th 2^delta = z within 2^-52)
#   rest = (ts - (s - ch)) + (c.lo + p unit)
# ch, c.lo the table's parts of pi/2 or pi, ts and p unit doubles,
# |p unit| <= 1.01 ts^3 / 3. Shown: s - ch exact (Sterbenz), the error term
# rounded once, and |rest| within the bound the rounding test takes.
@rnd = float<@FORMAT@, @MODE@>;
ch = @CH@;
cl = @CL@;
ts = rnd(tsx);
pu = rnd(pux);
s = rnd(ch + ts);
d2 = rnd(s - ch);
e2 = rnd(ts - d2);
rest = rnd(e2 + rnd(cl + pu));
{ tsx in [-@TSMAX@, @TSMAX@] /\ pux in [-@PMAX@, @PMAX@]
  -> d2 - (s - ch) in [0, 0] /\ e2 - (ts - d2) in @BOUND@ /\ rest in [-@REST@, @REST@] }
ts - d2 -> (ch + ts - s) - (d2 - (s - ch));
