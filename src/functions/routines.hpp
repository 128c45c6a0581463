// The computing routines, reached by the host only through the catalogue.
#pragma once

#include <cstdint>

#include "zdl.h"

namespace tamberlo {

// Each routine starts a 64-byte block of code, so that the fast path of each
// single-value routine lies in one block the processor fetches in one go. At
// the default 16-byte alignment some fast paths straddled two blocks, and on
// x86-64 (Zen 3) that alone made a call of KEX_Cel2Far or KEX_Miles2Km about
// 13% slower than the same formula without the range check. Placement only:
// the instructions and their results are the same.
// The 32-bit Windows DLL, built for size, keeps the default placement.
#if defined(_WIN32) && defined(__i386__)
#  define TAMBERLO_ROUTINE_PLACEMENT
#else
#  define TAMBERLO_ROUTINE_PLACEMENT [[gnu::aligned(64)]]
#endif
#define TAMBERLO_ROUTINE(name) TAMBERLO_ROUTINE_PLACEMENT \
    void ZDL_CALL name(uint32_t, uint32_t, uint32_t, double *const *args, uint32_t, double *result)

TAMBERLO_ROUTINE(absoluteValue);
TAMBERLO_ROUTINE(fahrenheitToCelsius);
TAMBERLO_ROUTINE(celsiusToFahrenheit);
TAMBERLO_ROUTINE(milesToKilometres);
TAMBERLO_ROUTINE(kilometresToMiles);
TAMBERLO_ROUTINE(polarRadius);
TAMBERLO_ROUTINE(polarAngle);

}  // namespace tamberlo
