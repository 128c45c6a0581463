// The floating-point control state a routine must leave as it found it, and
// the thread settings the host runs its callbacks under.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>

#include "host/fpstate.hpp"

namespace tamberlo::test {

// Control bits only: rounding mode, precision and exception masks, not the
// sticky status flags that any arithmetic may raise.
struct FpControl {
    int round = 0;           // fegetround()
    uint32_t x87 = 0;        // x87 control word (x86)
    uint32_t mxcsr = 0;      // MXCSR without its status flags (x86, 32-bit too)
    uint64_t fpcr = 0;       // FPCR (arm64)
    bool operator==(const FpControl &) const = default;
};

FpControl readControl();
std::string describe(const FpControl &c);

// Puts this thread in the state a Windows thread starts with: zdl's own
// (host/fpstate.hpp), so that the tests call the routines as zdl does.
using zdl::useHostDefaults;

// Moves the control state far from the defaults for a scope, on top of the
// current rounding mode, and restores it exactly afterwards:
//  - x86: x87 precision control at 24 bits; divide-by-zero unmasked in the
//    x87 control word and in MXCSR; MXCSR flush-to-zero and
//    denormals-are-zero on;
//  - arm64: FPCR flush-to-zero and default-NaN on (trap enables are left
//    alone: most cores cannot trap).
// Only divide-by-zero is unmasked, as no routine divides by zero: the state
// is unusual but never traps.
class ScopedUnusualControl {
public:
    ScopedUnusualControl();
    ~ScopedUnusualControl();
    ScopedUnusualControl(const ScopedUnusualControl &) = delete;
    ScopedUnusualControl &operator=(const ScopedUnusualControl &) = delete;

private:
    struct {
        uint16_t x87 = 0;
        uint32_t mxcsr = 0;
        uint64_t fpcr = 0;
    } saved_;  // the registers as they were, status flags included
};

struct RoundingMode {
    int fe;            // FE_TONEAREST, ...
    const char *name;  // "nearest", ...
};
inline constexpr RoundingMode roundingModes[] = {
    {FE_TONEAREST, "nearest"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
    {FE_TOWARDZERO, "towardzero"},
};

// The x87 precision control: the significand bits each x87 operation rounds
// its result to (24, 53 or 64), while the exponent keeps its 15 bits. A
// Windows thread starts at 53, a MinGW-built program at 64, and a graphics
// library may set 24. Only the 32-bit Windows build computes on the x87, so
// only there does the setting reach the routines.
struct X87Precision {
    int bits;          // 24, 53, 64
    const char *name;  // "24 bits", ...
};
inline constexpr X87Precision x87Precisions[] = {
    {24, "24 bits"},
    {53, "53 bits"},
    {64, "64 bits"},
};
inline constexpr bool x87PrecisionReachesRoutines =
#if defined(_WIN32) && defined(__i386__)
    true;
#else
    false;
#endif

// Sets the x87 precision control (24, 53 or 64 bits) for a scope and
// restores the control word afterwards; nothing where there is no x87.
class ScopedX87Precision {
public:
    explicit ScopedX87Precision(int bits);
    ~ScopedX87Precision();
    ScopedX87Precision(const ScopedX87Precision &) = delete;
    ScopedX87Precision &operator=(const ScopedX87Precision &) = delete;

private:
    uint16_t saved_ = 0;
};

// Sets a rounding mode for a scope and restores the previous one.
class ScopedRounding {
public:
    explicit ScopedRounding(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
    ~ScopedRounding() { std::fesetround(saved_); }
    ScopedRounding(const ScopedRounding &) = delete;
    ScopedRounding &operator=(const ScopedRounding &) = delete;

private:
    int saved_;
};

}  // namespace tamberlo::test
