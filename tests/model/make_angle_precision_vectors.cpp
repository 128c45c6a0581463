// Writes the angle's vectors at the three x87 precisions for the replay test
// of the 32-bit DLL (angle_precision_test.cpp):
//   make_angle_precision_vectors OUTPUT
// For each precision p of 24, 53 and 64 bits and each rounding mode: 15 000
// inputs of every kind the differential test draws and 2 500 hard angles
// (half aimed at the grid of p-bit numbers or midpoints, half at the
// boundaries hardAngleInputsAt names), and at 53 and 64 bits the 288 deep
// hard angles of the mode's grid (deepAngles), and 300 exact small
// quotients (exactQuotientAngles; at 24 bits 300 more, midpoints of the
// 24-bit grid),
// with the x87's answer: the exact atan2(y, x) rounded to p bits at an
// unbounded exponent, then stored into double (rounded again, into double's
// range and subnormals). The vectors' format is vectors.hpp's, the precision
// in `precision`.
#include <cstdio>
#include <vector>

#include "hard_angles.hpp"
#include "inputs.hpp"
#include "model.hpp"
#include "../support/fpenv.hpp"
#include "../support/vectors.hpp"

using namespace tamberlo::test;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_angle_precision_vectors OUTPUT\n");
        return 2;
    }
    std::vector<Vector> out;
    for (const int precision : {24, 53, 64})
        for (int m = 0; m < int(std::size(roundingModes)); ++m) {
            auto add = [&](double x, double y) {
                Vector v{};
                v.fn = uint8_t(Fn::PolarTheta);
                v.mode = uint8_t(m);
                v.precision = uint16_t(precision);
                v.x = x;
                v.y = y;
                v.expected = model(Fn::PolarTheta, x, y, roundingModes[m].fe, precision);
                out.push_back(v);
            };
            generateInputs(Fn::PolarTheta, 3000 + 10 * precision + m, 15000, add);
            hardAngleInputs(3500 + 10 * precision + m, 1250, m == 0, add, precision);
            hardAngleInputsAt(3700 + 10 * precision + m, 1250, precision, add);
            if (precision != 24) deepAngles(m == 0, add);  // on the 64-bit grid too
            // Exact small quotients y/x = D from 2^-108 to 2^-260 in the
            // octant's frame: D is a point of the 53- and 64-bit grids, and
            // at 24 bits, with 25 bits and the last one set, a midpoint.
            auto quotient = [&](double x, double y) {
                add(x, y);
                out.back().set = exactQuotientSet;
            };
            exactQuotientAngles(3900 + 10 * precision + m, 300, 108, 260, 0, false, quotient);
            if (precision == 24) exactQuotientAngles(3950 + m, 300, 108, 260, 25, false, quotient);
        }
    if (!writeVectors(argv[1], out)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
