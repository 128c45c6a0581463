// Points whose angle is hard to round: it lies within about 2^-100 of the
// grid of doubles and midpoints, where every rounding mode changes its answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tamberlo::test {

// Calls `use(x, y)` `count` times. Each point aims at a grid point b: a
// double (a boundary of the directed modes) or, with `midpoints`, the middle
// between two doubles (a boundary of round-to-nearest), anywhere in
// (-pi, pi), small, or next to pi/2 and pi. (x, y) is the continued-fraction
// convergent p/q (p, q < 2^53) of b's tangent or cotangent, placed in b's
// quadrant and scaled by a power of two, from the subnormal range to near
// overflow.
//
// `precisionBits` moves the grid to the x87 precision control's: b is a
// number of that many significand bits, or the middle between two (24 or 64
// bits for the angle under those settings; 53, the default, gives the same
// points as before it existed). The angle lies within about 2^-100 of b
// whatever the precision.
void hardAngleInputs(uint64_t seed, std::size_t count, bool midpoints,
                     const std::function<void(double, double)> &use, int precisionBits = 53);

// The points of hardAngleInputs (53 bits) whose angle lies deeper, between
// 2^-fromBits and 2^-toBits from its grid point b, relatively to atan(z) of
// its octant (z = min(|x|, |y|) / max(|x|, |y|)): the frame in which the
// second stage's levels resolve it. Found by drawing: the convergent puts
// about one point in 2^k deeper than 2^-(106 + k); beyond 2^-116 one draw in
// about 2 300 is kept, beyond 2^-120 one in about 25 000 (40 us a draw).
void deepAngleInputs(uint64_t seed, std::size_t count, bool midpoints, int fromBits, int toBits,
                     const std::function<void(double, double)> &use);

// The deep hard angles: 288 points of deepAngleInputs beyond 2^-120 (32 of
// them beyond 2^-124), aimed at midpoints (`midpoints`) or at doubles, kept
// in deep_angles.inc (written by make_deep_angles), so that every build
// reads the same ones.
void deepAngles(bool midpoints, const std::function<void(double, double)> &use);

// Points of any depth with no search: coordinates whose quotient is exact,
// y/x = D, D a number of `significandBits` significant bits with its last
// one set (0: 1 to 53 of them, powers of two often among them), |D| < 2^-50.
// atan(D) = D (1 - eps) with D^2/3 - D^4/5 < eps < D^2/3, so the angle lies
// eps below the grid point D in the octant's frame (relatively to atan(z)):
// each point's closeness c = -log2(D^2/3) lies in [fromBits, toBits) (for
// powers of two, 2k + log2(3) for D = 2^-k: a band below 2 bits wide may
// hold none, and then the call never returns). D is
// on the grid of doubles (and of 64-bit numbers), and with 25 bits a midpoint
// of the 24-bit grid: at x87 precision 24 a boundary of round-to-nearest.
// x > 0 and y of either sign; with `beside` the point is turned instead to
// pi/2 -+ atan(D) (x/y = D) or pi - atan(D) (x < 0), the same octant but no
// longer close to the grid. Both coordinates exact, from the subnormal range
// to near overflow.
void exactQuotientAngles(uint64_t seed, std::size_t count, double fromBits, double toBits, int significandBits,
                         bool beside, const std::function<void(double, double)> &use);

// The same, aimed at the grid of `precision`-bit numbers and their midpoints
// (24 or 53: either; 64: the 64-bit midpoints next to the midpoint between
// two doubles, where a 64-bit rounding to nearest and the store change their
// answer), for the x87's other precisions.
void hardAngleInputsAt(uint64_t seed, std::size_t count, int precision,
                       const std::function<void(double, double)> &use);

// `count` points (x, y) for the second stage's bound tests, each kind of
// octant in turn: anywhere, turned (|y| near |x|), a small angle in its own
// frame (|y| 2^-5 to 2^-75 of x > 0) and a small ratio beside pi/2 or pi
// (2^-5 to 2^-(5 + besideRange)), with exponents in [-100, 100).
void octantKindInputs(uint64_t seed, std::size_t count, int besideRange,
                      const std::function<void(double, double)> &use);

}  // namespace tamberlo::test
