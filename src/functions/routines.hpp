// The computing routines, reached by the host only through the catalogue.
#pragma once

#include <cstdint>

#include "zdl.h"

namespace tamberlo {

#define TAMBERLO_ROUTINE(name) \
    void ZDL_CALL name(uint32_t, uint32_t, uint32_t, double *const *args, uint32_t, double *result)

TAMBERLO_ROUTINE(absoluteValue);
TAMBERLO_ROUTINE(fahrenheitToCelsius);
TAMBERLO_ROUTINE(celsiusToFahrenheit);
TAMBERLO_ROUTINE(milesToKilometres);
TAMBERLO_ROUTINE(kilometresToMiles);
TAMBERLO_ROUTINE(polarRadius);
TAMBERLO_ROUTINE(polarAngle);

}  // namespace tamberlo
