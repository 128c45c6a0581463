// Writes deep_angles.inc, the deep hard angles (deepAngles(), hard_angles.hpp):
//   make_deep_angles OUTPUT
// 256 points aimed at midpoints between doubles (round to nearest's
// boundaries) and 256 at doubles (the directed modes'), each lying deeper
// than 2^-120 from its grid point in the frame of its octant, past the reach
// of the 128-bit level, drawn by deepAngleInputs on four threads (one seed
// each, about 16 000 draws per point, a minute and a half). The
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
    constexpr int workers = 2;
    constexpr std::size_t perWorker = 128;
    std::vector<std::pair<double, double>> found[2][workers];
    std::vector<std::thread> threads;
    for (int kind = 0; kind < 2; ++kind)
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&found, kind, w] {
                deepAngleInputs(9900 + 10 * uint64_t(kind) + uint64_t(w), perWorker, kind == 0, 120, 1100,
                                [&](double x, double y) { found[kind][w].emplace_back(x, y); });
            });
    for (auto &t : threads) t.join();
    std::FILE *f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "// Written by make_deep_angles (tests/model/make_deep_angles.cpp); do not edit.\n");
    for (int kind = 0; kind < 2; ++kind) {
        std::fprintf(f, "%s\n", kind == 0 ? "// Next to midpoints between doubles." : "// Next to doubles.");
        for (auto &list : found[kind])
            for (auto [x, y] : list)
                std::fprintf(f, "{%s, %s, %s},\n", hex(x).c_str(), hex(y).c_str(), kind == 0 ? "true" : "false");
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
