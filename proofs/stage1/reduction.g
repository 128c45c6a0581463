# Stage 1, 32-bit targets: i = round(128 z) from z in floating point
# (angle.cpp, step with k = @K@; k = 3 for stage 2's turn by atan(i/8)): ratio = n/d rounded, times 2^(delta + k)
# (exact), plus 1/2 rounded; i is the integer part. Shown: the rounded sum is
# within @BOUND@ of 2^k z + 1/2, so that |z - i 2^-k| <= 2^-(k+1) (1 + 2^-42)
# for the turned points (z >= 2^-(k+1)); the 64-bit targets divide exactly.
# step returns 0 for delta < -k - 1, so 2^(delta + k) >= 2^-1 and 2^k z >= 2^-2
# (the bounds below take 2^-2 and 2^-3).
@rnd = float<@FORMAT@, @MODE@>;
ratio = rnd(n / d);
scaled = ratio * S;          # S = 2^(delta + k), a power of two: exact
r = rnd(scaled + 0.5);
Z = (n / d) * S;             # 2^k z
{ n in [1, 2] /\ d in [1, 2] /\ Z in [1b-3, @TOP@] /\ S in [1b-2, @TOP@]
  -> r - (Z + 0.5) in @BOUND@ }
r - (Z + 0.5) -> (r - (scaled + 0.5)) + ((ratio - n / d) / (n / d)) * Z { d <> 0, n <> 0 };
