// Writes deep_angles.inc, the deep hard angles (deepAngles(), hard_angles.hpp):
//   make_deep_angles OUTPUT
// 256 points aimed at midpoints between doubles (round to nearest's
// boundaries) and 256 at doubles (the directed modes'), each lying deeper
// than 2^-120 from its grid point in the frame of its octant, past the reach
// of the 128-bit level, then 32 and 32 more deeper than 2^-124, drawn by
// deepAngleInputs on four threads (one seed each). Each bit deeper halves
// the yield: one draw in about 2 000 lies past 2^-116, one in 27 000 to
// 48 000 past 2^-120, at 40 to 52 us a draw; the whole run took 13 minutes
// on four threads (39 minutes of processor time), about 30 of them for the
// 64 points past 2^-124 (some 28 s of one thread a point), and each bit
// further doubles that (past 2^-150, years a point). The
// points are kept in the source because drawing them takes that long; any
// build of the tests and benchmarks reads the same ones.
#include <charconv>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hard_angles.hpp"

using namespace tamberlo::test;

namespace {

// A double as a C hexadecimal literal, exactly.
std::string hex(double v) {
    char text[40];
    const bool negative = v < 0;
    const auto end = std::to_chars(text, text + sizeof text, negative ? -v : v, std::chars_format::hex).ptr;
    return std::string(negative ? "-0x" : "0x") + std::string(text, end);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_deep_angles OUTPUT\n");
        return 2;
    }
    // Two bands: past 2^-120 (128 points a worker), then past 2^-124 (16 a
    // worker, sixteen times the draws each).
    constexpr int workers = 2;
    static constexpr std::size_t perWorker[2] = {128, 16};
    static constexpr int fromBits[2] = {120, 124};
    std::vector<std::pair<double, double>> found[2][2][workers];
    for (int band = 0; band < 2; ++band) {
        std::vector<std::thread> threads;
        for (int kind = 0; kind < 2; ++kind)
            for (int w = 0; w < workers; ++w)
                threads.emplace_back([&found, band, kind, w] {
                    deepAngleInputs(9900 + 100 * uint64_t(band) + 10 * uint64_t(kind) + uint64_t(w),
                                    perWorker[band], kind == 0, fromBits[band], 1100,
                                    [&](double x, double y) { found[kind][band][w].emplace_back(x, y); });
                });
        for (auto &t : threads) t.join();
    }
    std::FILE *f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "// Written by make_deep_angles (tests/model/make_deep_angles.cpp); do not edit.\n");
    for (int kind = 0; kind < 2; ++kind) {
        std::fprintf(f, "%s\n", kind == 0 ? "// Next to midpoints between doubles." : "// Next to doubles.");
        for (auto &band : found[kind])
            for (auto &list : band)
                for (auto [x, y] : list)
                    std::fprintf(f, "{%s, %s, %s},\n", hex(x).c_str(), hex(y).c_str(), kind == 0 ? "true" : "false");
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
