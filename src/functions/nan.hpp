// The NaN a routine gives for NaN arguments, the same bits on every build:
// the x87's.
//
// An x87 operation on two operands in registers (every load of a double
// quiets a signalling NaN) returns, of two NaNs, the one with the larger
// significand, sign kept; of two with the same significand, the positive
// one; beside a number or an infinity, the NaN. fpatan chooses alike. SSE
// returns its first NaN operand and NEON its first signalling one, else its
// first NaN, whatever the significands; and on the way to KEX_PolarR's
// rescaled path plain double drops the sign. So the builds that compute
// there take this on their cold path for NaN arguments.
// tests/nan_cases.txt holds what the x87 gives, and every build replays it.
#pragma once

#include <bit>
#include <cstdint>

namespace tamberlo {

// The x87's NaN for the operands a and b, at least one of them a NaN. The
// choice is symmetric: the order of a and b does not matter.
inline double x87NaN(double a, double b) {
    constexpr uint64_t sign = uint64_t(1) << 63, quiet = uint64_t(1) << 51;
    constexpr uint64_t infinity = uint64_t(0x7FF) << 52;
    const uint64_t ba = std::bit_cast<uint64_t>(a), bb = std::bit_cast<uint64_t>(b);
    const uint64_t ma = (ba & ~sign) | quiet, mb = (bb & ~sign) | quiet;
    if ((bb & ~sign) <= infinity) return std::bit_cast<double>(ba | quiet);
    if ((ba & ~sign) <= infinity) return std::bit_cast<double>(bb | quiet);
    if (ma != mb) return std::bit_cast<double>((ma > mb ? ba : bb) | quiet);
    return std::bit_cast<double>((ba & bb) | quiet);  // negative only if both are
}

}  // namespace tamberlo
