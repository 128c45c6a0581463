// The angle's second stage on hard points: each of its levels entered
// directly (the routines linked in, as the model tests do), and the
// plug-in's KEX_PolarTheta through its table, against the C library's atan2
// called the same way (the baseline module), in the same run.
//
// Hard points are the model's: within about 2^-100 of a midpoint of the
// doubles, timed under round-to-nearest, where every one of them leaves
// stage 1. Latency: each call's arguments depend on the previous result;
// throughput: independent calls over the whole set. Each figure is the best
// of 15 passes; a round measures every side once, and the table gives the
// median over the rounds of each side's time and of its ratio to atan2.
//
//   build/native/bench/tamberlo_accurate_bench [rounds]
//   build/native/bench/tamberlo_accurate_bench --write FILE   the points, as
//       pairs of little-endian doubles (x, y), for a benchmark elsewhere
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "baseline.hpp"
#include "functions/angle.hpp"
#include "model/hard_angles.hpp"
#include "zdl.h"

namespace {

using namespace tamberlo;

constexpr std::size_t pointCount = 2048;
constexpr int passes = 15;

std::vector<double> xs, ys;
std::vector<angle::Octant> octants;

// One side: a callback of a function table, or a level of the second stage
// entered directly (step >= 0) on the reduced point.
struct Side {
    const char *name;
    FunctionCallback callback;
    int step;
};

// The time per call of one pass over the points. For latency each call's x
// depends on the previous result (x + 0 * previous: the same x), and a level
// then reduces the point from its arguments as well.
double pass(const Side &side, bool latency) {
    const auto start = std::chrono::steady_clock::now();
    double sink = 0, previous = 0;
    for (std::size_t i = 0; i < pointCount; ++i) {
        const double dependency = latency ? 0.0 * previous : 0.0;
        double r;
        if (side.callback) {
            double x = xs[i] + dependency, y = ys[i];
            double *args[2] = {&x, &y};
            side.callback(0, 0, 0, args, 0, &r);
        } else {
            r = angle::preciseArctangent2(
                latency ? angle::octantOf(ys[i], xs[i] + dependency) : octants[i], side.step);
        }
        previous = r;
        sink += r;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    volatile double keep = sink;
    (void)keep;
    return s / pointCount * 1e9;
}

double best(const Side &side, bool latency) {
    double b = 1e30;
    for (int p = 0; p < passes; ++p) b = std::min(b, pass(side, latency));
    return b;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--write") {
        std::FILE *f = std::fopen(argv[2], "wb");
        bool ok = f != nullptr;
        test::hardAngleInputs(4242, pointCount, true, [&](double x, double y) {
            const double pair[2] = {x, y};
            ok = ok && std::fwrite(pair, sizeof pair, 1, f) == 1;
        });
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) std::fprintf(stderr, "tamberlo_accurate_bench: cannot write %s\n", argv[2]);
        return ok ? 0 : 1;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    void *plugin = dlopen(TAMBERLO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    void *base = dlopen(TAMBERLO_BASELINE_PATH, RTLD_NOW | RTLD_LOCAL);
    auto entry = plugin ? reinterpret_cast<GetZDLFunctionsProc>(dlsym(plugin, "GetZDLFunctions")) : nullptr;
    auto baselines = base ? reinterpret_cast<bench::BaselinesProc>(dlsym(base, bench::baselinesExport)) : nullptr;
    if (!entry || !baselines) {
        std::fprintf(stderr, "tamberlo_accurate_bench: cannot load the plug-in or the baselines\n");
        return 2;
    }
    int32_t count = 0;
    FunctionEntry **table = nullptr;
    entry(&count, &table);
    FunctionCallback theta = nullptr, atan2 = nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (table[i] && std::string(table[i]->descriptor->name) == "KEX_PolarTheta")
            theta = table[i]->descriptor->callback;
    const bench::BaselineTable *b = baselines();
    for (std::size_t i = 0; i < b->count; ++i)
        if (std::string(b->functions[i].name) == "KEX_PolarTheta") atan2 = b->functions[i].callback;
    if (!theta || !atan2) {
        std::fprintf(stderr, "tamberlo_accurate_bench: no KEX_PolarTheta\n");
        return 2;
    }

    test::hardAngleInputs(4242, pointCount, true, [](double x, double y) {
        xs.push_back(x);
        ys.push_back(y);
        octants.push_back(angle::octantOf(y, x));
    });

    const Side sides[] = {
        {"glibc atan2", atan2, -1},
        {"KEX_PolarTheta (both stages)", theta, -1},
        {"stage 2 from 128 bits", nullptr, 0},
        {"stage 2 from 192 bits", nullptr, 1},
        {"stage 2 from 256 bits", nullptr, 2},
        {"stage 2 from 512 bits", nullptr, 3},
        {"stage 2 from 1024 bits", nullptr, 4},
    };
    constexpr std::size_t n = std::size(sides);
    std::vector<double> ns[2][n], ratio[2][n];
    for (int r = 0; r < rounds; ++r)
        for (int latency = 0; latency < 2; ++latency) {
            double t[n];
            for (std::size_t s = 0; s < n; ++s) t[s] = best(sides[s], latency);
            for (std::size_t s = 0; s < n; ++s) {
                ns[latency][s].push_back(t[s]);
                ratio[latency][s].push_back(t[s] / t[0]);
            }
        }
    std::printf("%zu hard points (near midpoints, round to nearest), median of %d rounds, best of %d passes\n\n",
                pointCount, rounds, passes);
    std::printf("%-30s %12s %8s %12s %8s\n", "", "latency ns", "ratio", "throughput", "ratio");
    for (std::size_t s = 0; s < n; ++s)
        std::printf("%-30s %12.1f %8.2f %12.1f %8.2f\n", sides[s].name, median(ns[1][s]),
                    median(ratio[1][s]), median(ns[0][s]), median(ratio[0][s]));
    return 0;
}
