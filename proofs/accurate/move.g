# The 128-bit level, a small angle beside pi/2 or pi (angle_accurate.cpp,
# accurateArctangent2): @CASE@.
#   s = @EXTRA@ + delta; the Wide a = {arc >> (@EXTRA@ - s), ...} is arc 2^s in units of
#   2^-@WIDE@: in values, arc 2^delta, exact for s >= 0 and floored (one floor,
#   fixed<-@WIDE@,dn>) for s < 0; arc a multiple of 2^-@FRACTION@ below 4
#   (small.g: below 2 + 1 unit), P2 = 2^delta
#   c = 2^k floor(pi/4 at @WIDE@ bits), k = 1, 2 (K = 2^k): from the 1024-bit
#   entry of pi/4 rounded down (tables.py), its first @WIDE@ bits: the floor
#   of pi/4 itself
# Shown, in units of 2^-@WIDE@: the move's error and pi/2's or pi's. With arc
# within E units of 2^-@FRACTION@ of the angle in its own frame (small.g), the
# sum c +- a lies within E 2^s + both of them (accurate.py adds them).
@fxc = fixed<-@WIDE@,dn>;
moved = fxc(arc * P2);
c = K * fxc(quarter);
errMove = (moved - arc * P2) * 1b@WIDE@;
errPi = (c - K * quarter) * 1b@WIDE@;
{ arc in [0, 4] /\ @FIX(arc, -@FRACTION@) /\ P2 in @P2@ /\ @FLT(P2, 1) /\ quarter in [0.78, 0.79] /\ K in [2, 4]
  -> errMove in @MOVE@ /\ errPi in @BOUND@ }
