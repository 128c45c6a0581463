# Stage 1, 32-bit x86's everyday path (angle.cpp, everydayInto): i from
# w = n/d 128 + 256.5, with n / d the ratio z rounded once (the coordinates'
# quotient, normal) and the sum rounded once; i = floor(w) - 256. Shown: w
# within @BOUND@ of 128 z + 256.5, and in [256, 512), where its integer part
# is its bits down to 2^0. With the exponent fields at most 7 apart,
# z > 2^-8 (the range below takes 2^-9).
@rnd = float<@FORMAT@, @MODE@>;
ratio = rnd(z);
scaled = ratio * 128;        # a power of two: exact
w = rnd(scaled + 256.5);
Z = z * 128;
{ z in [1b-9, 1] -> w - (Z + 256.5) in @BOUND@ /\ w in [256, 511] }
w - (Z + 256.5) -> (w - (scaled + 256.5)) + ((ratio - z) / z) * Z { z <> 0 };
