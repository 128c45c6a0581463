# The conversion of a 64-bit integer to double on 32-bit x86 with SSE2
# arithmetic (fixed.hpp, toDouble), where no instruction converts a 64-bit
# word: v = h 2^32 + l with h = floor(v / 2^32) a signed 32-bit word and
# l < 2^32, l - 2^31 a signed word. Shown: h 2^32 and (l - 2^31) + 2^31 are
# exact, so their sum is the one rounding of v that highpart.g and
# lowpart.g take (in every mode; flushing cannot act on integers).
@rnd = float<ieee_64, @MODE@>;
a = rnd(h * 4294967296);
b = rnd(rnd(k) + 2147483648);        # k = l - 2^31
{ h in [-2147483648, 2147483647] /\ @FIX(h, 0) /\ k in [-2147483648, 2147483647] /\ @FIX(k, 0)
  -> a - h * 4294967296 in [0, 0] /\ b - (k + 2147483648) in [0, 0] }
