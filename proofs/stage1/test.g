# Stage 1: the rounding test's bracket (angle.cpp, roundingTest).
#   out = s + ((rest - err) + tail),  accepted if equal to s + ((rest + err) + tail)
# with s, rest, tail doubles and the angle A = s + rest + tail + omitted + e,
# e the error of the approximation (the budget) and `omitted` a term the
# test leaves out (tl (1 - q) in the first test, else 0). Where the test's
# rest is itself a sum that the call rounds (rest + p in the second test),
# the angle holds the exact sum restx (@AREST@), and that rounding is the
# test's own; elsewhere rest is a double already, within e. Shown: the two
# computed sums v1, v2 bracket the angle, s + v1 <= A <= s + v2, so that the
# additions s + v1 and s + v2, rounding monotonically, agree only if the
# angle rounds to their double. The case (@CASE@) names the test. Where
# err takes in the omitted term in proportion to th (the first test), a
# hint (filled in by stage1.py) sets the two against each other through
# omitted / th.
@rnd = float<@FORMAT@, @MODE@>;
s = rnd(sx);
rest = rnd(restx);
tail = rnd(tailx);
err = @ERR@;
v1 = rnd(rnd(rest - err) + tail);
v2 = rnd(rnd(rest + err) + tail);
A = s + @AREST@ + tail + omitted + e;
{ @CASE@
  -> s + v1 - A in [-1, 0] /\ s + v2 - A in [0, 1] }
s + v1 - A -> (v1 - (rest - err + tail)) + (rest - @AREST@) - (err + omitted) - e;
s + v2 - A -> (v2 - (rest + err + tail)) + (rest - @AREST@) + (err - omitted) - e;
@HINTS@
v1 - (rest - err + tail) -> (v1 - (rnd(rest - err) + tail)) + (rnd(rest - err) - (rest - err));
v2 - (rest + err + tail) -> (v2 - (rnd(rest + err) + tail)) + (rnd(rest + err) - (rest + err));
