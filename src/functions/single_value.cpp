// The single-value functions: absolute value and four unit conversions.
//
// Each conversion is the plain formula in the order written, one rounding per
// operation under the caller's rounding mode (wide.hpp), never contracted
// into a fused multiply-add and never a division. The constants are the
// doubles these routines have always used, spelled out bit for bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "routines.hpp"
#include "wide.hpp"

namespace tamberlo {
namespace {

constexpr double fahrenheitOffset = std::bit_cast<double>(0x4040000000000000ull);   // 32
constexpr double fiveNinths = std::bit_cast<double>(0x3FE1C71C71C71C72ull);         // 5/9
constexpr double celsiusScale = std::bit_cast<double>(0x3FFCCCCCCCCCCCCDull);       // 1.8
constexpr double kilometresPerMile = std::bit_cast<double>(0x3FF9BFDF7E8038A0ull);  // 1.609344
constexpr double milesPerKilometre = std::bit_cast<double>(0x3FE3E245D6AABF84ull);  // 1/1.609344

static_assert(fahrenheitOffset == 32.0);
static_assert(fiveNinths == 0.5555555555555556);
static_assert(celsiusScale == 1.8);
static_assert(kilometresPerMile == 1.609344);
static_assert(milesPerKilometre == 0.621371192237334);

// x·c, one rounding. A single operation overflows alike at either exponent
// range, so only a product below 2^-1021, near or in the subnormal range,
// needs the wide rule: there it is rounded to 53 bits first and then into the
// subnormal format. Rerun at 2^64: the scaled product is normal and rounds to
// 53 bits, and the multiply by 2^-64 is the second rounding. Zero and NaN
// take the rerun too and come out unchanged. Each band's edges, here and
// below, are tested at every double within 2^20 ulps: proofs/bands.py.
double scaleBy(double x, double c) {
    double r = store(wide(x) * c);
    if (nativeWide || std::fabs(r) >= 0x1p-1021) [[likely]]
        return r;
    return (x * 0x1p64 * c) * 0x1p-64;
}

}  // namespace

// KEX_Abs: clear the sign bit and nothing else. -0 gives +0, and a NaN keeps
// its payload and stays signalling or quiet as it was. The bits are moved as
// an integer, never as a double: on the x87 build a double passes through a
// register with fld, which turns a signalling NaN quiet (0xfff0000000001234
// would come back as 0x7ff8000000001234).
TAMBERLO_ROUTINE(absoluteValue) {
    std::uint64_t bits;
    std::memcpy(&bits, args[0], sizeof bits);
    bits &= ~(std::uint64_t(1) << 63);
    std::memcpy(result, &bits, sizeof bits);
}

// KEX_Far2Cel: (x - 32)·fiveNinths.
// x - 32 is zero or at least 2^-48 in magnitude, so the product is never
// subnormal. The one value that leaves double's range is x - 32 under
// round-downward at x = -DBL_MAX: the wide exponent keeps -2^1024 and the
// product stays finite, where double gives -inf. An infinite result
// therefore reruns at half scale, the final doubling being the store. A NaN
// stays on the fast path: the rerun would hand back the same NaN.
//
// The reruns below read x again (nothing has been stored yet), so that the
// fast path need not keep it: there the load goes straight into the
// arithmetic.
namespace {
[[gnu::noinline, gnu::cold]] double fahrenheitToCelsiusRescaled(double *const *args) {
    return ((*args[0] * 0x1p-1 - fahrenheitOffset * 0x1p-1) * fiveNinths) * 0x1p1;
}
}  // namespace

TAMBERLO_ROUTINE(fahrenheitToCelsius) {
    double r = store((wide(*args[0]) - fahrenheitOffset) * fiveNinths);
    if (!nativeWide && std::fabs(r) > std::numeric_limits<double>::max()) [[unlikely]]
        r = fahrenheitToCelsiusRescaled(args);
    *result = r;
}

// KEX_Cel2Far: x·1.8 + 32, the multiply rounded before the add.
// A product below the normal range does no harm: next to 32 only its sign
// counts, and double keeps the sign of a nonzero product in every mode. Near
// overflow it does: under a directed mode double clamps x·1.8 to ±DBL_MAX,
// the add of 32 then moves the clamped value, and the wide exponent would
// have kept the product and clamped only at the store. A result of magnitude
// 2^1023 or more reruns at 2^-64. A NaN stays on the fast path: the rerun
// would hand back the same NaN.
namespace {
[[gnu::noinline, gnu::cold]] double celsiusToFahrenheitRescaled(double *const *args) {
    return (*args[0] * 0x1p-64 * celsiusScale + fahrenheitOffset * 0x1p-64) * 0x1p64;
}
}  // namespace

TAMBERLO_ROUTINE(celsiusToFahrenheit) {
    double r = store(wide(*args[0]) * celsiusScale + fahrenheitOffset);
    if (!nativeWide && std::fabs(r) >= 0x1p1023) [[unlikely]]
        r = celsiusToFahrenheitRescaled(args);
    *result = r;
}

// KEX_Miles2Km: x·1.609344. Beyond the double range the product is ±inf.
TAMBERLO_ROUTINE(milesToKilometres) {
    *result = scaleBy(*args[0], kilometresPerMile);
}

// KEX_Km2Miles: x·milesPerKilometre, a multiplication, not a division.
TAMBERLO_ROUTINE(kilometresToMiles) {
    *result = scaleBy(*args[0], milesPerKilometre);
}

}  // namespace tamberlo
