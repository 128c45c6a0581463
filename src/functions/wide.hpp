// The arithmetic of the routines, chosen here and nowhere else.
//
// Every routine computes as the x87 unit does under a Windows thread's
// default control word: each operation rounds its exact result to a 53-bit
// significand in the current rounding mode while keeping an exponent range
// far wider than double's, and storing the result rounds it once more into
// double. In double's normal range that is plain IEEE double arithmetic. It
// differs in two places: a result below 2^-1022 is rounded twice (to 53 bits,
// then into the subnormal format), and an intermediate value never overflows
// or underflows.
//
// Two implementations give those bits:
//
//  * 32-bit Windows: `wide` is long double on the x87 unit. The host's
//    precision control rounds each operation to 53 bits, the register keeps
//    its 15-bit exponent and the conversion to double is the store.
//
//  * Everywhere else: `wide` is double. Each routine first computes in plain
//    double, which is exact while its values stay inside a band of double's
//    normal range, and checks its result against that band in one compare.
//    The few inputs outside it rerun the same operations on arguments scaled
//    by a power of two into the band, where every rounding is the 53-bit one;
//    a last multiply by the inverse power of two is then the single store
//    rounding into double. Scaling by 2^k is exact as long as the scaled value
//    stays normal, so the rerun changes nothing but the exponent.
//
// In both, the caller's rounding mode governs every step; nothing here reads
// or changes the floating-point environment.
#pragma once

#include <cmath>

namespace tamberlo {

#if defined(__i386__) && defined(_WIN32)
// long double is the x87 register even where double is computed in SSE2
// (-mfpmath=sse): a file may do that only where every double step has an
// error bound that holds under any MXCSR setting and leaves the deciding
// rounding to `wide` (the angle's first stage, TAMBERLO_SSE2_STEPS).
#  if defined(__SSE2_MATH__) && !defined(TAMBERLO_SSE2_STEPS)
#    error "the 32-bit Windows build computes on the x87 unit (-mfpmath=387)"
#  endif
using wide = long double;
inline constexpr bool nativeWide = true;
#else
#  if defined(__i386__) && !defined(__SSE2_MATH__)
// 32-bit Linux starts threads with x87 precision set to 64 bits, which rounds
// ordinary results twice.
#    error "32-bit builds other than Windows compute in SSE2 (-msse2 -mfpmath=sse)"
#  endif
using wide = double;
inline constexpr bool nativeWide = false;
#endif

// Square root rounded to 53 bits at the wide exponent (fsqrt on the x87,
// sqrtsd or fsqrt elsewhere).
inline wide wideSqrt(wide v) { return std::sqrt(v); }

// The store: the one rounding from wide into double.
inline double store(wide v) { return static_cast<double>(v); }

// A double widened into `wide`. On the x87 where doubles are computed in
// SSE2, an explicit load (fldl) that the compiler cannot see through: it
// keeps using the SSE2 copy for the double steps, where it would otherwise
// store the x87 one back and reload it.
inline wide widen(double v) {
#if defined(__i386__) && defined(_WIN32) && defined(__SSE2_MATH__)
    wide r;
    __asm__("fldl %1" : "=t"(r) : "m"(v));
    return r;
#else
    return v;
#endif
}

// The store into a double in memory. On the x87 where doubles are computed
// in SSE2, straight from the register (fstl), with no copy through an SSE
// register on the way.
inline void storeInto(double &out, wide v) {
#if defined(__i386__) && defined(_WIN32) && defined(__SSE2_MATH__)
    __asm__("fstl %0" : "=m"(out) : "t"(v));
#else
    out = store(v);
#endif
}

}  // namespace tamberlo
