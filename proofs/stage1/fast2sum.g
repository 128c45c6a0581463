# Stage 1, turned points: the Fast2Sum steps (angle.cpp, turnedAngle).
#   kh = ch + ah,  error term ah - (kh - ch)       (C + atan(i/128))
#   s  = kh + th,  error term th - (s - kh)        (the sum with atan(T))
# ch is the table's hi part of C (0, pi/2 or pi; C >= 0 here, the other sign
# being the mirror image), ah the hi part of atan(i/128) with its sign, th
# the quotient of highpart.g; all are doubles (@CASE@). Each subtraction
# kh - ch and s - kh is exact in every mode (Sterbenz), so each error term
# is rounded once. Then the low parts: kl = c.lo + (a.lo + error term) and
# rest = (th - (s - kh)) + kl, which the rounding test takes as below @REST@.
@rnd = float<@FORMAT@, @MODE@>;
ch = @CH@;
ah = rnd(ahx);
th = rnd(thx);
kh = rnd(ch + ah);
d1 = rnd(kh - ch);
e1 = rnd(ah - d1);
s = rnd(kh + th);
d2 = rnd(s - kh);
e2 = rnd(th - d2);
cl = @CL@;
al = rnd(alx);
kl = rnd(cl + rnd(al + e1));
rest = rnd(e2 + kl);
{ @CASE@ /\ alx in [-@ALMAX@, @ALMAX@]
  -> d1 - (kh - ch) in [0, 0] /\ d2 - (s - kh) in [0, 0]
     /\ e1 - (ah - d1) in @BOUND@ /\ e2 - (th - d2) in @BOUND@ /\ rest in [-@REST@, @REST@] }
ah - d1 -> (ch + ah - kh) - (d1 - (kh - ch));
th - d2 -> (kh + th - s) - (d2 - (s - kh));
