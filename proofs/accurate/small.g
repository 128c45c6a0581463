# The 128-bit level, a small angle (angle_accurate.cpp: accurateArctangent2
# for delta <= -5, and series), @CASE@.
# Values are reals: a 128-bit word W stands for W 2^-@FRACTION@ (a unit), and
# every integer floor of a nonnegative value is Gappa's fixed<-@FRACTION@,dn>.
#   v = n/d in (1/2, 2), z = v 2^delta, u = z^2 = v^2 P with P = 2^(2 delta) <= @PMAX@
#   q = quotient(n, d):      |q - v| <= 1 unit, a hypothesis: the code checks
#                            the remainder, -d <= r < d, in integers
#   U = (q q) >> -2 delta:   two floors (a shift by 128 bits or more gives 0,
#                            the floor of a value below one unit)
#   m = @FRACTION@ - bitLength(U + @ADD@): U + @ADD@ units < 2^-m, a hypothesis on U
#                            (this case's least m; a larger m only shrinks U)
#   series: J + 1 terms, c_j = 1/(2j + 1) truncated to units; the Horner steps
#   s_j = c_j - floor(U s_(j+1)) in 128 bits below k, from J down to k (the
#   inner sums) in 64-bit words of units of 2^-@INNER@: U and the coefficients
#   truncated there, each product's high word its floor, the sum moved up
#   exactly; arc = floor(q s_0).
# The angle: atan(z) = 2^delta v S(u), S(u) = sig_0 + tail, with sig_j the
# exact partial sums (exact u, exact coefficients). The alternating series'
# remainder has the sign of its first dropped term (-1)^(J+1) u^(J+1)/(2J + 3)
# and is no larger (u < 1, the terms decrease): tail = w u^(J+1) / (2J + 3),
# w in @W@.
# Shown: arc lies within errArc units of v S(u), that is of the angle in
# units of 2^(delta - @FRACTION@) (its own frame); |U - u| (errU), s_0 against
# sig_0 (errSum) and the inner sums against theirs (errInner, units of
# 2^-@INNER@) as stated; every partial sum stays in its word without wrapping
# (s_j in [0, 1], the 64-bit ones in [0, 1/2]).
@fx = fixed<-@FRACTION@,dn>;
@fx64 = fixed<-@INNER@,dn>;
u = v * v * P;
U = fx(fx(q * q) * P);
@HORNER@
arc = fx(q * s0);
tail = w * (@POWER@) / @DEN@;
errArc = (arc - v * (sig0 + tail)) * 1b@FRACTION@;
errU = (U - u) * 1b@FRACTION@;
errSum = (s0 - sig0) * 1b@FRACTION@;
{ v in [1b-1, 1b1] /\ q - v in [-1b-@FRACTION@, 1b-@FRACTION@] /\ P in [0, @PMAX@] /\ U in [0, @UMAX@] /\ w in @W@
  -> errArc in @BOUND@ /\ errU in @BOUND@ /\ errSum in @BOUND@ @SUMS@ }
U - u -> (U - fx(q * q) * P) + (fx(q * q) - q * q) * P + (q - v) * (q + v) * P;
@HINTS@
arc - v * (sig0 + tail) -> (arc - q * s0) + (q - v) * s0 + v * (s0 - sig0) - v * tail;
