// The arctangent's stages on their own: a copy of its sources built with the
// path probe, so that each input's stage is counted, against the model.
// The plug-in itself meets the same inputs through the table in
// model_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "functions/angle.hpp"
#include "hard_angles.hpp"
#include "inputs.hpp"
#include "model.hpp"
#include "../support/fpenv.hpp"

namespace tamberlo::angle {
namespace {
thread_local std::array<std::size_t, int(Path::undecided) + 1> pathCounts;
}
void pathTaken(Path p) { ++pathCounts[int(p)]; }
}  // namespace tamberlo::angle

namespace tamberlo::test {
namespace {

using angle::Path;

using Points = std::vector<std::pair<double, double>>;  // (x, y)

// m * 2^e, m uniform in [1, 2), random sign.
double scaledRandom(Random &r, int e) {
    const double v = std::ldexp(1 + double(r.next() >> 12) * 0x1p-52, e);
    return r.coin() ? -v : v;
}

struct Kind {
    const char *name;
    std::function<Points(uint64_t seed, std::size_t count)> make;
    int hardFor = -1;  // the mode index whose grid the points aim at, -1 none
    bool deep = false;  // past the 128-bit level
};

Points from(std::size_t count, const std::function<std::pair<double, double>(Random &)> &f,
            uint64_t seed) {
    Random r(seed);
    Points out;
    while (out.size() < count) out.push_back(f(r));
    return out;
}

Points hard(uint64_t seed, std::size_t count, bool midpoints) {
    Points out;
    hardAngleInputs(seed, count, midpoints, [&](double x, double y) { out.emplace_back(x, y); });
    return out;
}

Points deep(bool midpoints) {
    Points out;
    deepAngles(midpoints, [&](double x, double y) { out.emplace_back(x, y); });
    return out;
}

const Kind kinds[] = {
    {"everyday decimals", [](uint64_t seed, std::size_t n) {
         return from(n, [](Random &r) {
             auto d = [&] { return double(int64_t(r.below(200001)) - 100000) / 100; };
             return std::pair{d(), d()};
         }, seed);
     }},
    {"any bit patterns", [](uint64_t seed, std::size_t n) {
         return from(n, [](Random &r) {
             auto any = [&] {
                 for (;;) {
                     const double v = std::bit_cast<double>(r.next());
                     if (std::isfinite(v) && v != 0) return v;
                 }
             };
             return std::pair{any(), any()};
         }, seed);
     }},
    {"hard: near a midpoint", [](uint64_t seed, std::size_t n) { return hard(seed, n, true); }, 0},
    {"hard: near a double", [](uint64_t seed, std::size_t n) { return hard(seed, n, false); }, 1},
    // Past the 128-bit level: the deep hard angles, all of them whatever the count.
    {"deep: near a midpoint", [](uint64_t, std::size_t) { return deep(true); }, 0, true},
    {"deep: near a double", [](uint64_t, std::size_t) { return deep(false); }, 1, true},
    {"y/x a double below 2^-60", [](uint64_t seed, std::size_t n) {
         return from(n, [](Random &r) {
             const int e = int(r.below(1900)) - 1000;
             const double y = scaledRandom(r, e);
             return std::pair{std::ldexp(1.0, std::min(1023, e + 61 + int(r.below(80)))), y};
         }, seed);
     }},
    {"subnormal and underflowing angles", [](uint64_t seed, std::size_t n) {
         return from(n, [](Random &r) {
             const int ex = int(r.below(1000));
             return std::pair{std::fabs(scaledRandom(r, ex)), scaledRandom(r, ex - 1022 - int(r.below(80)))};
         }, seed);
     }},
    {"next to +-pi/2 and +-pi", [](uint64_t seed, std::size_t n) {
         return from(n, [](Random &r) {
             const int e = int(r.below(1000)) - 500;
             const double big = scaledRandom(r, e), small = scaledRandom(r, e - 1 - int(r.below(70)));
             return r.coin() ? std::pair{small, big} : std::pair{-std::fabs(big), small};
         }, seed);
     }},
    // z < 2^-100 in every octant: pi/2 or pi alone, or y/x itself (exact
    // quotients included), with exponent differences next to the threshold
    // (-99 to -103) and quotients next to 2^-1022.
    {"ratios at and below 2^-100", [](uint64_t seed, std::size_t n) {
         return from(n, [](Random &r) {
             const int gap = r.coin() ? 99 + int(r.below(5))
                                      : int(r.below(3)) ? 99 + int(r.below(900)) : 1019 + int(r.below(5));
             const int e = gap - 1022 + int(r.below(uint64_t(2046 - gap)));  // big and small normal
             const double big = scaledRandom(r, e);
             // A quarter exact: small = big 2^-gap, so that y/x is a power of two.
             const double small = r.below(4) ? scaledRandom(r, e - gap)
                                             : std::ldexp(r.coin() ? big : -big, -gap);
             return r.coin() ? std::pair{big, small} : std::pair{small, big};
         }, seed);
     }},
};

constexpr std::size_t perKindAndMode = 20000;

TEST(AngleStages, EveryKindMatchesTheModelInEveryMode) {
    std::printf("%-36s %-12s %9s %9s %9s %9s %9s %9s %9s\n", "points", "mode", "stage 1",
                "exact tiny", "128 bits", "192 bits", "256 bits", "512 bits", "1024 bits");
    for (const Kind &kind : kinds) {
        for (int m = 0; m < int(std::size(roundingModes)); ++m) {
            const Points points = kind.make(7000 + 10 * uint64_t(&kind - kinds) + m, perKindAndMode);
            std::size_t mismatches = 0;
            angle::pathCounts = {};
            for (auto [x, y] : points) {
                double got;
                {
                    ScopedRounding scope(roundingModes[m].fe);
                    got = angle::arctangent2(y, x);
                }
                const double want = model(Fn::PolarTheta, x, y, roundingModes[m].fe);
                if (!sameResult(got, want) && ++mismatches <= 10)
                    ADD_FAILURE() << kind.name << ": atan2(" << std::hexfloat << y << ", " << x
                                  << ") under " << roundingModes[m].name << " = " << got
                                  << ", model " << want << std::defaultfloat;
            }
            const auto &c = angle::pathCounts;
            std::printf("%-36s %-12s %9zu %9zu %9zu %9zu %9zu %9zu %9zu\n", kind.name,
                        roundingModes[m].name, c[int(Path::fast)], c[int(Path::exactTiny)],
                        c[int(Path::precise128)], c[int(Path::precise192)], c[int(Path::precise256)],
                        c[int(Path::precise512)], c[int(Path::precise1024)]);
            EXPECT_EQ(mismatches, 0u) << kind.name << " under " << roundingModes[m].name;
            EXPECT_EQ(c[int(Path::undecided)], 0u);
            const std::size_t second = points.size() - c[int(Path::fast)];
            // Points aimed at this mode's grid really are hard: the first stage
            // refuses nearly all of them.
            if (kind.hardFor == (m == 0 ? 0 : 1)) {
                EXPECT_GT(second, points.size() * 9 / 10) << kind.name << " " << roundingModes[m].name;
            }
            // The deep ones pass the 128-bit level mostly, and the 192-bit
            // level decides every one of them.
            if (kind.deep && kind.hardFor == (m == 0 ? 0 : 1)) {
                EXPECT_GT(c[int(Path::precise192)], points.size() / 2) << kind.name;
                EXPECT_EQ(c[int(Path::precise256)] + c[int(Path::precise512)] + c[int(Path::precise1024)], 0u)
                    << kind.name << " " << roundingModes[m].name;
            }
            // Ordinary points almost never need the second stage.
            if (&kind == &kinds[0] || &kind == &kinds[1]) {
                EXPECT_LT(second - c[int(Path::exactTiny)], points.size() / 1000) << kind.name;
            }
        }
    }
}

// The second stage answers every point alike, also those the first stage
// decides, entered at each of its five levels: 128 bits, 192, then 256, 512
// and 1024, which no known point reaches on its own. Each entry is checked
// against the model on hard points of its mode's grid and on the model's
// inputs, and the level that answered is counted: never one before the
// entry, and from 128 bits nearly every hard point is decided at once.
TEST(AngleStages, EachLevelAloneMatchesTheModel) {
    constexpr Path levels[5] = {Path::precise128, Path::precise192, Path::precise256,
                                Path::precise512, Path::precise1024};
    constexpr int bits[5] = {128, 192, 256, 512, 1024};
    for (int step = 0; step < 5; ++step) {
        for (int m = 0; m < int(std::size(roundingModes)); ++m) {
            Points points = hard(8100 + 10 * step + m, step <= 1 ? 4000 : 500, m == 0);
            // From 192 bits on, the deep hard angles of the mode's grid too.
            if (step >= 1)
                for (auto p : deep(m == 0)) points.push_back(p);
            const std::size_t hardCount = points.size();
            generateInputs(Fn::PolarTheta, 8200 + 10 * step + m, step <= 1 ? 4000 : 1000,
                           [&](double x, double y) {
                               if (std::isfinite(x) && std::isfinite(y) && x != 0 && y != 0)
                                   points.emplace_back(x, y);
                           });
            std::size_t mismatches = 0, hardAtEntry = 0;
            angle::pathCounts = {};
            for (std::size_t k = 0; k < points.size(); ++k) {
                const auto [x, y] = points[k];
                const std::size_t atEntry = angle::pathCounts[int(levels[step])];
                double got;
                {
                    ScopedRounding scope(roundingModes[m].fe);
                    got = angle::preciseArctangent2(angle::octantOf(y, x), step);
                }
                if (k < hardCount) hardAtEntry += angle::pathCounts[int(levels[step])] - atEntry;
                const double want = model(Fn::PolarTheta, x, y, roundingModes[m].fe);
                if (!sameResult(got, want) && ++mismatches <= 10)
                    ADD_FAILURE() << "step " << step << ": atan2(" << std::hexfloat << y << ", "
                                  << x << ") under " << roundingModes[m].name << " = " << got
                                  << ", model " << want << std::defaultfloat;
            }
            const auto &c = angle::pathCounts;
            std::printf("entered at %4d bits, %-10s: %zu points, %zu hard; answered by 128: %zu, "
                        "192: %zu, 256: %zu, 512: %zu, 1024: %zu, exact tiny: %zu\n",
                        bits[step], roundingModes[m].name, points.size(), hardCount,
                        c[int(Path::precise128)], c[int(Path::precise192)], c[int(Path::precise256)],
                        c[int(Path::precise512)], c[int(Path::precise1024)],
                        c[int(Path::exactTiny)]);
            EXPECT_EQ(mismatches, 0u) << "step " << step << " under " << roundingModes[m].name;
            EXPECT_EQ(c[int(Path::undecided)], 0u);
            for (int earlier = 0; earlier < step; ++earlier)
                EXPECT_EQ(c[int(levels[earlier])], 0u) << "step " << step;
            // The entry level decides the hard points (the 192-bit one and
            // wider every one of them, the deep ones included; the 128-bit one
            // all but about one in ten thousand, which lie yet closer).
            EXPECT_GE(hardAtEntry, step == 0 ? hardCount * 99 / 100 : hardCount)
                << "step " << step << " under " << roundingModes[m].name;
        }
    }
}

}  // namespace
}  // namespace tamberlo::test
