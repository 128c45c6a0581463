// The arctangent of KEX_PolarTheta, shared by its two stages.
#pragma once

#include <cstdint>

namespace tamberlo::angle {

// atan2(y, x) under the caller's rounding mode: rounded to 53 bits at an
// unbounded exponent, then stored into double (a second rounding only for
// a subnormal angle). angle.cpp.
double arctangent2(double y, double x);

// A point of the open first quadrant reduced to the octant 0 < z <= 1:
// z = n / d * 2^delta, with n and d significands normalised to bit 52.
// The angle is quarterTurns * pi/2 plus or minus atan(z), negated when y is.
struct Octant {
    uint64_t n, d;
    int delta;          // <= 0
    int quarterTurns;   // 0, 1 or 2
    bool subtract;      // the angle is quarterTurns * pi/2 - atan(z)
    bool negative;      // y < 0
};

// The octant form of a point with finite nonzero coordinates. angle.cpp.
Octant octantOf(double y, double x);

// round(z * 2^k), from z in floating point: within one of it, and 0 for
// z < 2^-(k+1). angle.cpp.
int nearestStep(const Octant &o, int k);

// The double that atan2 rounds to when it lies in cell c of the binade
// [2^e, 2^(e+1)): the open interval 2^e (1 + c 2^-64, 1 + (c + 1) 2^-64),
// c the 64 fraction bits below the leading one. Its ends are the points of
// the grid of 64-bit numbers and their midpoints, which holds the grids of
// every x87 precision (24, 53 and 64 bits), so the whole cell rounds alike
// at each of them, and then stores alike. angle.cpp.
double fromCell(uint64_t c, int e, bool negative);

// The second stage, for the points whose first-stage approximation lies too
// close to the grid to decide: 128, then 192, 256, 512 and 1024 bits (the
// tests start it at a later step, 1 to 4, to check those too).
// angle_precise.cpp.
double preciseArctangent2(const Octant &o, int firstStep = 0);

// Which stage answered, counted by the tests' instrumented build only.
enum class Path { fast, exactTiny, precise128, precise192, precise256, precise512, precise1024, undecided };
#if defined(TAMBERLO_ANGLE_PROBE)
void pathTaken(Path p);
#else
inline void pathTaken(Path) {}
#endif

}  // namespace tamberlo::angle
