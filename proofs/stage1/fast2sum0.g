# Stage 1, turned points with C = 0 (angle.cpp, turnedAngle): the table's
# zero entry makes kh = (+-0) + ah = ah exactly in every mode, with the
# error term zero; what remains is the Fast2Sum of s = kh + th, whose
# subtraction s - kh is exact (Sterbenz: for i = 1 only just, |th| staying
# below kh/2 because |T| <= 2^-8 / (1 + 2^-15) there), and whose error term
# is rounded once. ah, th doubles (@CASE@), C >= 0 (the mirror covers the
# other sign). Then rest = (th - (s - kh)) + kl with kl = a.lo (the zero
# entry's lo is zero, the error term too), below @REST@.
@rnd = float<@FORMAT@, @MODE@>;
kh = rnd(ahx);
th = rnd(thx);
s = rnd(kh + th);
d2 = rnd(s - kh);
e2 = rnd(th - d2);
al = rnd(alx);
rest = rnd(e2 + al);
{ @CASE@ /\ alx in [-@ALMAX@, @ALMAX@]
  -> d2 - (s - kh) in [0, 0] /\ e2 - (th - d2) in @BOUND@ /\ rest in [-@REST@, @REST@] }
th - d2 -> (kh + th - s) - (d2 - (s - kh));
