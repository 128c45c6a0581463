// Writes the model's vectors for the replay test of every build:
//   make_vectors OUTPUT
// 150 000 inputs per function under round-to-nearest and 25 000 per function
// under each directed mode, then 5 000 hard angles per mode, with the
// model's result.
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
        std::fprintf(stderr, "usage: make_vectors OUTPUT\n");
        return 2;
    }
    std::vector<Vector> out;
    for (int m = 0; m < int(std::size(roundingModes)); ++m)
        for (const FnInfo &f : functions) {
            const std::size_t count = m == 0 ? 150000 : 25000;
            generateInputs(f.fn, 2000 + m, count, [&](double x, double y) {
                Vector v{};
                v.fn = uint8_t(f.fn);
                v.mode = uint8_t(m);
                v.x = x;
                v.y = y;
                v.expected = model(f.fn, x, y, roundingModes[m].fe);
                out.push_back(v);
            });
        }
    // Angles next to the rounding grid, aimed at each mode's own boundaries.
    for (int m = 0; m < int(std::size(roundingModes)); ++m)
        hardAngleInputs(2100 + m, 5000, m == 0, [&](double x, double y) {
            Vector v{};
            v.fn = uint8_t(Fn::PolarTheta);
            v.mode = uint8_t(m);
            v.x = x;
            v.y = y;
            v.expected = model(Fn::PolarTheta, x, y, roundingModes[m].fe);
            out.push_back(v);
        });
    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(vectorMagic, 1, 8, file) != 8 ||
        std::fwrite(out.data(), sizeof(Vector), out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
