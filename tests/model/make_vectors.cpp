// Writes the model's vectors for the replay tests of every build:
//   make_vectors OUTPUT PRECISION_OUTPUT
// OUTPUT: 150 000 inputs per function under round-to-nearest and 25 000 per
// function under each directed mode, then 5 000 hard angles per mode and
// the 288 deep hard angles of each mode's grid (deepAngles) and 1 200 exact
// small quotients (exactQuotientAngles), with the model's result at the
// host's default precision, 53 bits.
// PRECISION_OUTPUT: the same kinds of inputs at the x87's other precision
// settings, 24 and 64 bits, 10 000 per function, precision and mode, for the
// build that computes on the x87 (the 32-bit DLL).
#include <cstdio>
#include <vector>

#include "hard_angles.hpp"
#include "inputs.hpp"
#include "model.hpp"
#include "../support/fpenv.hpp"
#include "../support/vectors.hpp"

using namespace tamberlo::test;

namespace {

// The functions whose results follow the x87 precision control.
// KEX_PolarTheta joins them once the angle rounds to the caller's precision:
// the model already computes it at any precision, and
// hardAngleInputs(seed, count, midpoints, use, p.bits) aims at that
// precision's grid.
constexpr Fn followPrecision[] = {Fn::Abs, Fn::Far2Cel, Fn::Cel2Far, Fn::Miles2Km,
                                  Fn::Km2Miles, Fn::PolarR};
constexpr std::size_t perPrecisionCount = 10000;

Vector vector(Fn f, int mode, int precision, double x, double y) {
    Vector v{};
    v.fn = uint8_t(f);
    v.mode = uint8_t(mode);
    v.precision = uint16_t(precision);
    v.x = x;
    v.y = y;
    v.expected = model(f, x, y, roundingModes[mode].fe, precision);
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_vectors OUTPUT PRECISION_OUTPUT\n");
        return 2;
    }
    std::vector<Vector> out;
    for (int m = 0; m < int(std::size(roundingModes)); ++m)
        for (const FnInfo &f : functions) {
            const std::size_t count = m == 0 ? 150000 : 25000;
            generateInputs(f.fn, 2000 + m, count, [&](double x, double y) {
                out.push_back(vector(f.fn, m, 53, x, y));
            });
        }
    // Angles next to the rounding grid, aimed at each mode's own boundaries.
    for (int m = 0; m < int(std::size(roundingModes)); ++m)
        hardAngleInputs(2100 + m, 5000, m == 0, [&](double x, double y) {
            out.push_back(vector(Fn::PolarTheta, m, 53, x, y));
        });
    // Deeper still, past the 128-bit level of the second stage.
    for (int m = 0; m < int(std::size(roundingModes)); ++m)
        deepAngles(m == 0, [&](double x, double y) { out.push_back(vector(Fn::PolarTheta, m, 53, x, y)); });
    // Exact small quotients at any depth (exactQuotientAngles), each mode on
    // all of them: the 128-bit level's boundary and just past it (delta >
    // -60, 2^-108 to 2^-121 in the octant's frame), and deeper, to 2^-260,
    // where stage 2's exact small-ratio branch decides; powers of two among
    // them, and some beside pi/2 and pi.
    for (int m = 0; m < int(std::size(roundingModes)); ++m) {
        auto add = [&](double x, double y) {
            out.push_back(vector(Fn::PolarTheta, m, 53, x, y));
            out.back().set = exactQuotientSet;
        };
        exactQuotientAngles(2200 + m, 600, 108, 121, 0, false, add);
        exactQuotientAngles(2210 + m, 400, 121, 260, 0, false, add);
        exactQuotientAngles(2220 + m, 100, 108, 260, 1, false, add);
        exactQuotientAngles(2230 + m, 100, 108, 260, 0, true, add);
    }

    std::vector<Vector> precisionOut;
    for (const X87Precision &p : x87Precisions) {
        if (p.bits == 53) continue;  // the vectors above
        for (int m = 0; m < int(std::size(roundingModes)); ++m)
            for (Fn f : followPrecision)
                generateInputs(f, 5000 + 4 * uint64_t(p.bits) + m, perPrecisionCount,
                               [&](double x, double y) {
                                   precisionOut.push_back(vector(f, m, p.bits, x, y));
                               });
    }

    for (int i = 1; i <= 2; ++i)
        if (!writeVectors(argv[i], i == 1 ? out : precisionOut)) {
            std::perror(argv[i]);
            return 1;
        }
    return 0;
}
