# Stage 1 under flush-to-zero and denormals-are-zero (the 32-bit DLL's SSE2
# steps under any MXCSR setting): every operand and every result of a double
# step of angle.cpp (and of the 128-bit level's guesses, angle_accurate.cpp)
# is a multiple of 2^-1000, so it is zero or at least 2^-1000 in magnitude,
# and so is its exact value before the rounding (within 2^-52 of it). No
# operand is subnormal (denormals-are-zero reads it unchanged) and no result
# is tiny (flush-to-zero leaves it unchanged): each step gives under every
# MXCSR setting what it gives in plain double arithmetic in that rounding
# mode, which is what the other proofs of stage1/ show for each mode.
# A zero Y, remainder or register value gives zero products (exact), so the
# positive cases below cover the rest; negative values are the mirror image
# (a multiple of 2^-1000 either way).
@rnd = float<ieee_64, @MODE@>;
c3 = @C3@;
c5 = @C5@;
c7 = @C7@;
c9 = @C9@;

# Turned points (turnedAngle, highPart, lowPart, oddTerms, roundingTest).
b = rnd(i * n);                  # double(i) * makeDouble(n, 0)
xr = rnd(a + b);                 # roughX, a = makeDouble(d, 7 - delta)
yr = rnd(y);                     # toDouble(|Y|)
th = rnd(yr / xr);               # sign * Y exact
q = rnd(th * th);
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
kh = rnd(ch + ah);
d1 = rnd(kh - ch);
e1 = rnd(ah - d1);
k1 = rnd(al + e1);
kl = rnd(cl + k1);
s = rnd(kh + th);
d2 = rnd(s - kh);
e2 = rnd(th - d2);
rest = rnd(e2 + kl);
f1 = rnd(th * @FIRST_SCALE@);
err1 = rnd(f1 + @FIRST_ERR@);
m1 = rnd(rest - err1);
v1 = rnd(m1 + p);
m2 = rnd(rest + err1);
v2 = rnd(m2 + p);
rp = rnd(rest + p);
c = rnd(v);                      # toDouble(rem >> 14)
w = rnd(1 / xr);                 # sign / roughX
f = rnd(w * U);                  # times 2^(14 + e)
tl = rnd(c * f);
oq = rnd(1 - q);
tail = rnd(tl * oq);
m3 = rnd(rp - @SECOND_ERR@);
v3 = rnd(m3 + tail);
m4 = rnd(rp + @SECOND_ERR@);
v4 = rnd(m4 + tail);

# Small angles (smallAngle, tinyTurn): th = n/d, tl from the exact remainder.
sth = rnd(sn / sd);
# The turn on 32-bit targets (step): n/d, times 2^(delta + k), plus 1/2.
sc = rnd(sth * S);
si = rnd(sc + 0.5);
sw = rnd(1 / sd);
sf = rnd(sw * su);               # times 2^e
stl = rnd(sr * sf);
z1 = rnd(sth * @TINY_SCALE@);    # delta < -100, nothing to add
z2 = rnd(0 - z1);
z3 = rnd(z2 + stl);
z4 = rnd(0 + z1);
z5 = rnd(z4 + stl);
ts = rnd(sth * unit);
sq = rnd(ts * ts);
sthq = rnd(sth * sq);
sqc5 = rnd(sq * c5);
sr1 = rnd(c3 + sqc5);
sp1 = rnd(sthq * sr1);
sqq = rnd(sq * sq);
st2 = rnd(sthq * sqq);
sqc9 = rnd(sq * c9);
sr2 = rnd(c7 + sqc9);
sp2 = rnd(st2 * sr2);
sp = rnd(sp1 + sp2);
y1 = rnd(sth * @SMALL_SCALE@);   # nothing to add
oq2 = rnd(1 - sq);
stail = rnd(stl * oq2);
y2 = rnd(sp - y1);
y3 = rnd(y2 + stail);
y4 = rnd(sp + y1);
y5 = rnd(y4 + stail);
ss = rnd(ch + ts);               # pi/2 or pi beside
sd2 = rnd(ss - ch);
se2 = rnd(ts - sd2);
pu = rnd(sp * unit);
sk = rnd(cl + pu);
srest = rnd(se2 + sk);
qu = rnd(sq * unit);
uq = rnd(unit - qu);
stail2 = rnd(stl * uq);
x2 = rnd(srest - @TURN_ERR@);
x3 = rnd(x2 + stail2);
x4 = rnd(srest + @TURN_ERR@);
x5 = rnd(x4 + stail2);
g1 = rnd(cl - @TINY_TURN_ERR@);  # tinyTurn: the constant alone
g2 = rnd(cl + @TINY_TURN_ERR@);

# The everyday path of 32-bit x86 (everydayInto): turnedAngle's steps on the
# coordinates themselves, in the window [2^@WLO@, 2^@WHI@), so multiples of
# 2^@WFIX@; their exponent fields at most 7 apart, so n / d >= 2^-8. Up to
# Y and roughX; th = Y / roughX is the octant frame's quotient above (both
# are the frame's values times one power of two, every value normal), and
# so is every step after it.
wr = rnd(wn / wd);               # n / d
wc = rnd(wr * 128);
wi = rnd(wc + 256.5);            # w
wf = rnd(wm - 256);              # i, wm = w's integer part
wa = rnd(wd * 128);              # d * 128
wt = rnd(i * wn);                # fi * (termSign * n)
wx = rnd(wa + wt);               # roughX
wl = rnd(wd - wh);               # dl = d - dh, dh = d with its low bits cleared
w1 = rnd(wn * 128);
w2 = rnd(i * wh);
w3 = rnd(w1 - w2);
w4 = rnd(i * wl);
wy = rnd(w3 - w4);               # Y

# The 128-bit level's guesses (angle_accurate.cpp, quotient).
inv = rnd(1 / qx);
gs = rnd(inv * G);               # times 2^40 or 2^42
gr = rnd(qr);                    # the remainder, |r| < 2^62
ge = rnd(gr * gs);

{ a in [1b59, 1b70] /\ @FIX(a, 0) /\ i in [1, 128] /\ @FIX(i, 0) /\ n in [1b52, 1b53] /\ @FIX(n, 0)
  /\ y in [1, 1b62] /\ @FIX(y, 0) /\ v in [1, 1b63] /\ @FIX(v, 0) /\ U in [1b-109, 1b-30] /\ @FLT(U, 1)
  /\ ch in [-4, 4] /\ @FIX(ch, -52) /\ ah in [-1, 1] /\ @FIX(ah, -60)
  /\ al in [-1b-50, 1b-50] /\ @FIX(al, -1000) /\ cl in [-1b-50, 1b-50] /\ @FIX(cl, -1000)
  /\ sn in [1b52, 1b53] /\ @FIX(sn, 0) /\ sd in [1b52, 1b53] /\ @FIX(sd, 0) /\ S in [1b-2, 1b7] /\ @FLT(S, 1)
  /\ sr in [1, 1b53] /\ @FIX(sr, 0) /\ su in [1b-54, 1b-51] /\ @FLT(su, 1) /\ unit in [1b-100, 1b-9] /\ @FLT(unit, 1)
  /\ qx in [1b52, 1b61] /\ @FIX(qx, 0) /\ G in [1b40, 1b42] /\ @FLT(G, 1) /\ qr in [1, 1b62] /\ @FIX(qr, 0)
  /\ wn in [1b@WLO@, 1b@WHI@] /\ @FIX(wn, @WFIX@) /\ wd in [1b@WLO@, 1b@WHI@] /\ @FIX(wd, @WFIX@)
  /\ wh in [1b@WLO@, 1b@WHI@] /\ @FIX(wh, @WFIX@) /\ wn / wd in [1b-8, 1]
  /\ wm in [256, 384] /\ @FIX(wm, 0)
  -> @FIX(b, -1000) /\ @FIX(xr, -1000) /\ @FIX(yr, -1000) /\ @FIX(th, -1000) /\ @FIX(q, -1000)
  /\ @FIX(thq, -1000) /\ @FIX(qc5, -1000) /\ @FIX(r1, -1000) /\ @FIX(p1, -1000) /\ @FIX(qq, -1000)
  /\ @FIX(t2, -1000) /\ @FIX(qc9, -1000) /\ @FIX(r2, -1000) /\ @FIX(p2, -1000) /\ @FIX(p, -1000)
  /\ @FIX(kh, -1000) /\ @FIX(d1, -1000) /\ @FIX(e1, -1000) /\ @FIX(k1, -1000) /\ @FIX(kl, -1000)
  /\ @FIX(s, -1000) /\ @FIX(d2, -1000) /\ @FIX(e2, -1000) /\ @FIX(rest, -1000) /\ @FIX(f1, -1000)
  /\ @FIX(err1, -1000) /\ @FIX(m1, -1000) /\ @FIX(v1, -1000) /\ @FIX(m2, -1000) /\ @FIX(v2, -1000)
  /\ @FIX(rp, -1000) /\ @FIX(c, -1000) /\ @FIX(w, -1000) /\ @FIX(f, -1000) /\ @FIX(tl, -1000)
  /\ @FIX(oq, -1000) /\ @FIX(tail, -1000) /\ @FIX(m3, -1000) /\ @FIX(v3, -1000) /\ @FIX(m4, -1000)
  /\ @FIX(v4, -1000)
  /\ @FIX(sc, -1000) /\ @FIX(si, -1000)
  /\ @FIX(sth, -1000) /\ @FIX(sw, -1000) /\ @FIX(sf, -1000) /\ @FIX(stl, -1000) /\ @FIX(z1, -1000)
  /\ @FIX(z2, -1000) /\ @FIX(z3, -1000) /\ @FIX(z4, -1000) /\ @FIX(z5, -1000) /\ @FIX(ts, -1000)
  /\ @FIX(sq, -1000) /\ @FIX(sthq, -1000) /\ @FIX(sqc5, -1000) /\ @FIX(sr1, -1000) /\ @FIX(sp1, -1000)
  /\ @FIX(sqq, -1000) /\ @FIX(st2, -1000) /\ @FIX(sqc9, -1000) /\ @FIX(sr2, -1000) /\ @FIX(sp2, -1000)
  /\ @FIX(sp, -1000) /\ @FIX(y1, -1000) /\ @FIX(oq2, -1000) /\ @FIX(stail, -1000) /\ @FIX(y2, -1000)
  /\ @FIX(y3, -1000) /\ @FIX(y4, -1000) /\ @FIX(y5, -1000) /\ @FIX(ss, -1000) /\ @FIX(sd2, -1000)
  /\ @FIX(se2, -1000) /\ @FIX(pu, -1000) /\ @FIX(sk, -1000) /\ @FIX(srest, -1000) /\ @FIX(qu, -1000)
  /\ @FIX(uq, -1000) /\ @FIX(stail2, -1000) /\ @FIX(x2, -1000) /\ @FIX(x3, -1000) /\ @FIX(x4, -1000)
  /\ @FIX(x5, -1000) /\ @FIX(g1, -1000) /\ @FIX(g2, -1000)
  /\ @FIX(inv, -1000) /\ @FIX(gs, -1000) /\ @FIX(gr, -1000) /\ @FIX(ge, -1000)
  /\ @FIX(wr, -1000) /\ @FIX(wc, -1000) /\ @FIX(wi, -1000) /\ @FIX(wf, -1000) /\ @FIX(wa, -1000) /\ @FIX(wt, -1000)
  /\ @FIX(wx, -1000) /\ @FIX(wl, -1000) /\ @FIX(w1, -1000) /\ @FIX(w2, -1000) /\ @FIX(w3, -1000)
  /\ @FIX(w4, -1000) /\ @FIX(wy, -1000)
  /\ wx in [1b@WLO@, 1b1000] /\ wa in [1b@WLO@, 1b1000] /\ w1 in [1b@WLO@, 1b1000] /\ |w2| <= 1b1000
  /\ |w4| <= 1b1000 /\ |w3| <= 1b1000 /\ |wy| <= 1b1000 }
