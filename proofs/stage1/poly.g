# Stage 1: the odd terms p(th) (angle.cpp, oddTerms), with the coefficients
# read from the source, against the series with exact ones:
# p(t) = -t^3/3 + t^5/5 - t^7/7 + t^9/9.
#   q   = ts * ts          (ts = th for turned points; for small angles
#                           ts = th 2^delta, exact, and p in units of 2^delta)
#   thq = th * q
#   p   = thq * (c3 + q * c5) + (thq * (q * q)) * (c7 + q * c9)
# th > 0 here (p is odd: a negative th is the mirror image, covered by the
# mirrored mode); |ts| <= |T| (1 + 2^-49) with |T| <= 2^-8 (1 + 2^-42).
# The case: @CASE@.
@rnd = float<@FORMAT@, @MODE@>;
c3 = @C3@;
c5 = @C5@;
c7 = @C7@;
c9 = @C9@;
@DEFS@
q = rnd(@TS@ * @TS@);
thq = rnd(th * q);
qc5 = rnd(q * c5);
r1 = rnd(c3 + qc5);
p1 = rnd(thq * r1);
qq = rnd(q * q);
t2 = rnd(thq * qq);
qc9 = rnd(q * c9);
r2 = rnd(c7 + qc9);
p2 = rnd(t2 * r2);
p = rnd(p1 + p2);
Q = @TS@ * @TS@;
THQ = th * Q;
R1 = -1/3 + Q / 5;
R2 = -1/7 + Q / 9;
P1 = THQ * R1;
QQ = Q * Q;
T2 = THQ * QQ;
P2 = T2 * R2;
P = P1 + P2;
{ @CASE@ -> (p - P) / th in @BOUND@ }
(p - P) / th -> ((p - (p1 + p2)) / (p1 + p2)) * ((p1 + p2) / th) + ((p1 - P1) / P1) * (P1 / th) + ((p2 - P2) / P2) * (P2 / th) { th <> 0, p1 + p2 <> 0, P1 <> 0, P2 <> 0 };
(p1 + p2) / th -> (P1 / th) * (1 + (p1 - P1) / P1) + (P2 / th) * (1 + (p2 - P2) / P2) { th <> 0, P1 <> 0, P2 <> 0 };
P1 / th -> Q * R1 { th <> 0 };
P2 / th -> Q * QQ * R2 { th <> 0 };
(r1 - R1) / R1 -> ((c3 + 1/3) + (qc5 - Q / 5) + (r1 - (c3 + qc5))) / R1 { R1 <> 0 };
(r2 - R2) / R2 -> ((c7 + 1/7) + (qc9 - Q / 9) + (r2 - (c7 + qc9))) / R2 { R2 <> 0 };
(qc5 - Q / 5) -> ((qc5 - q * c5) / (q * c5)) * (q * c5) + (q - Q) * c5 + Q * (c5 - 1/5) { q * c5 <> 0 };
(qc9 - Q / 9) -> ((qc9 - q * c9) / (q * c9)) * (q * c9) + (q - Q) * c9 + Q * (c9 - 1/9) { q * c9 <> 0 };
