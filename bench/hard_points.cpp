// Writes the hard points of the 32-bit Windows benchmark (windows_bench.cpp):
//   hard_points OUTPUT
// 8192 points whose angle lies within about 2^-96 of a midpoint between two
// doubles (the boundaries of round-to-nearest), from the tests' generator,
// with the model's angle under round-to-nearest, then the deep hard angles
// of each rounding mode (deepAngles, 288 per mode) with the model's angle in
// that mode, and 256 exact small quotients a mode at the 128-bit level's
// boundary (exactQuotientAngles, their own set), in the format of the
// model's vectors. Built and run by the
// native build, which has the MPFR model.
#include <cstdio>
#include <vector>

#include "model/hard_angles.hpp"
#include "model/model.hpp"
#include "support/fpenv.hpp"
#include "support/vectors.hpp"

using namespace tamberlo::test;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hard_points OUTPUT\n");
        return 2;
    }
    std::vector<Vector> points;
    // The angle of (x, y) in mode m with the model's answer, in `set`.
    auto add = [&](int m, uint32_t set) {
        return [&points, m, set](double x, double y) {
            Vector v{};
            v.fn = uint8_t(Fn::PolarTheta);
            v.mode = uint8_t(m);
            v.precision = 53;
            v.set = set;
            v.x = x;
            v.y = y;
            v.expected = model(Fn::PolarTheta, x, y, roundingModes[m].fe);
            points.push_back(v);
        };
    };
    hardAngleInputs(9000, 8192, true, add(0, 0));
    // Then the deep hard angles, in each mode its own grid's set, with the
    // model's angle in that mode (deepPointSets in angle_points.hpp).
    for (int m = 0; m < int(std::size(roundingModes)); ++m) deepAngles(m == 0, add(m, 0));
    // Then the exact small quotients at the 128-bit level's boundary and just
    // past it (2^-108 to 2^-121 in the octant's frame, delta > -60), 256 a
    // mode, in a set of their own. D is a double: a boundary of the directed
    // modes, no boundary of round-to-nearest (there the first stage decides).
    for (int m = 0; m < int(std::size(roundingModes)); ++m)
        exactQuotientAngles(9100 + m, 256, 108, 121, 0, false, add(m, exactQuotientSet));
    if (!writeVectors(argv[1], points)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
