# The 128-bit level, a turned point (angle_accurate.cpp: accurateArctangent2
# for delta > -5, and series), pi/2 or pi added or not, @CASE@.
# Values are reals: a 128-bit word W stands for W 2^-@FRACTION@ (a unit), and
# every integer floor of a nonnegative value is Gappa's fixed<-@FRACTION@,dn>.
#   T = |Y| / X, the turned point's ratio (Y = 8n - i d', X = 8d' + i n)
#   t = quotient(|Y|, X):    |t - T| <= 1 unit, a hypothesis: the code checks
#                            the remainder, -X <= r < X, in integers
#   U = floor(t t), m = @FRACTION@ - bitLength(U + @ADD@): U + @ADD@ units < 2^-m, a
#                            hypothesis on U (this case's least m), so that
#                            t t < U + 1 unit < 2^-m: t below @TMAX@
#                            (@TRANGE@)
#   series as in small.g, arc = floor(t s_0)
#   E = tableEntry(i):       atan(i/8) rounded down to 1024 bits (tables.py),
#                            then truncated: the floor of atan(i/8) itself
#   c = 2^k floor(pi/4 to @WIDE@ bits) for pi/2 (k = 1) or pi (k = 2), from the
#                            same entry of pi/4; else 0: K in [0, 4]
#   a = c + sg1 (E + sg2 arc): the Wide sums are exact; sg1, sg2 the signs
#                            (+-1, here anything in [-1, 1])
# The angle: K pi/4 + sg1 (atan(i/8) + sg2 atan(T)), atan(T) = T S(T^2) with
# S(u) = sig_0 + tail as in small.g.
# Shown: atan(T)'s approximation arc (errArc), the table entry (errTable) and
# the whole sum (errTurned) within their units; errU, errSum, errInner as in
# small.g; every partial sum in its word.
@fx = fixed<-@FRACTION@,dn>;
@fx64 = fixed<-@INNER@,dn>;
@fxc = fixed<-@WIDE@,dn>;
u = T * T;
U = fx(t * t);
@HORNER@
arc = fx(t * s0);
tail = w * (@POWER@) / @DEN@;
E = fx(atanv);
c = K * fxc(quarter);
a = c + sg1 * (E + sg2 * arc);
angle = K * quarter + sg1 * (atanv + sg2 * T * (sig0 + tail));
errArc = (arc - T * (sig0 + tail)) * 1b@FRACTION@;
errTable = (E - atanv) * 1b@FRACTION@;
errTurned = (a - angle) * 1b@FRACTION@;
errU = (U - u) * 1b@FRACTION@;
errSum = (s0 - sig0) * 1b@FRACTION@;
{ T in [0, 1] /\ t in [0, @TMAX@] /\ t - T in [-1b-@FRACTION@, 1b-@FRACTION@] /\ U in [0, @UMAX@] /\ w in @W@
  /\ atanv in [0, 1] /\ quarter in [0.78, 0.79] /\ K in [0, 4] /\ sg1 in [-1, 1] /\ sg2 in [-1, 1]
  -> errArc in @BOUND@ /\ errTable in @BOUND@ /\ errTurned in @BOUND@ /\ errU in @BOUND@ /\ errSum in @BOUND@ @SUMS@ }
U - u -> (U - t * t) + (t - T) * (t + T);
@HINTS@
arc - T * (sig0 + tail) -> (arc - t * s0) + (t - T) * s0 + T * (s0 - sig0) - T * tail;
a - angle -> K * (fxc(quarter) - quarter) + sg1 * ((E - atanv) + sg2 * (arc - T * (sig0 + tail)));
