// The angle natively: KEX_PolarTheta of the loaded plug-in, called through
// its table as a host calls it, against the C library's atan2 called the
// same way, through a callback pointer of the routine's signature. The
// native counterpart of windows_bench.cpp, with the same inputs, passes and
// report: latency (each call's arguments read at an address that depends on
// the previous result) and throughput (independent calls over 8192 points),
// each figure the best of 15 passes, the two contenders timed in turn within
// each pass; the table shows the medians over the runs (the range of each
// ratio in brackets). A benchmark, not a test.
//
//   scripts/bench.sh angle [RUNS]
//   tamberlo_angle_bench [--runs N] [--plugin Tamberlo.so] [--hard hard_points.vec]
//
// The inputs: everyday points (x, y in -1000.00..1000.00, two decimals);
// wide ones (random signs, exponents uniform in [-1000, 1000], random
// significands); hard ones, whose angle lies within about 2^-96 of a
// midpoint between two doubles (build/native/bench/hard_points.vec).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "model/inputs.hpp"
#include "support/vectors.hpp"
#include "angle_points.hpp"
#include "zdl.h"

namespace {

using namespace tamberlo::bench;

[[gnu::noinline]] void ZDL_CALL libraryAngle(uint32_t, uint32_t, uint32_t, double *const *args,
                                             uint32_t, double *result) {
    *result = std::atan2(*args[1], *args[0]);
}

double nowNs() {
    return std::chrono::duration<double, std::nano>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown CPU";
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 9;
    std::string pluginPath = TAMBERLO_PLUGIN_PATH, hardPath = TAMBERLO_HARD_POINTS_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--plugin" && i + 1 < argc) {
            pluginPath = argv[++i];
        } else if (a == "--hard" && i + 1 < argc) {
            hardPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--plugin Tamberlo.so] [--hard FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    if (runs < 1) {
        std::fprintf(stderr, "--runs takes a positive count\n");
        return 2;
    }

    void *plugin = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = plugin ? reinterpret_cast<GetZDLFunctionsProc>(dlsym(plugin, "GetZDLFunctions"))
                        : nullptr;
    if (!entry) {
        std::fprintf(stderr, "%s: not loadable, or without GetZDLFunctions\n", pluginPath.c_str());
        return 1;
    }
    int32_t count = 0;
    FunctionEntry **table = nullptr;
    entry(&count, &table);
    FunctionCallback theta = nullptr;
    for (int32_t i = 0; table && i < count && i < ZDL_TABLE_SLOTS; ++i)
        if (table[i] && !std::strcmp(table[i]->name, "KEX_PolarTheta"))
            theta = table[i]->descriptor->callback;
    if (!theta) {
        std::fprintf(stderr, "the plug-in has no KEX_PolarTheta\n");
        return 1;
    }

    std::string error;
    const std::vector<tamberlo::test::Vector> hard = tamberlo::test::readVectors(hardPath, error);
    if (hard.size() < pointCount) {
        std::fprintf(stderr, "%s: %s\n", hardPath.c_str(), error.empty() ? "too few points" : error.c_str());
        return 1;
    }
    std::vector<Point> hardPoints(pointCount);
    for (uint32_t i = 0; i < pointCount; ++i) {
        hardPoints[i] = {hard[i].x, hard[i].y};
        double got;
        double *args[2] = {&hardPoints[i].x, &hardPoints[i].y};
        theta(0, 0, 0, args, 0, &got);
        if (std::memcmp(&got, &hard[i].expected, sizeof got) != 0) {
            std::fprintf(stderr, "KEX_PolarTheta differs from the model on a hard point\n");
            return 1;
        }
    }

    const Contender contenders[] = {{"KEX_PolarTheta", theta}, {"atan2", libraryAngle}};
    constexpr int contenderCount = 2;
    struct Set {
        const char *name;
        std::vector<Point> points;
    };
    Set sets[] = {{"everyday", everydayPoints()}, {"wide", widePoints()}, {"hard", hardPoints}};
    const char *measures[] = {"latency", "throughput"};

    std::vector<double> best[3][2][contenderCount];
    std::vector<double> out[contenderCount];
    for (auto &o : out) o.assign(pointCount, 0);

    for (int run = 0; run < runs; ++run)
        for (int s = 0; s < 3; ++s)
            for (int m = 0; m < 2; ++m) {
                double fastest[contenderCount];
                std::fill(fastest, fastest + contenderCount, 1e300);
                for (int pass = -1; pass < passes; ++pass)  // pass -1 warms up
                    for (int c = 0; c < contenderCount; ++c) {
                        Point *p = sets[s].points.data();
                        const double start = nowNs();
                        if (m == 0)
                            latencyPass(contenders[c].callback, p);
                        else
                            throughputPass(contenders[c].callback, p, out[c].data());
                        const double ns = (nowNs() - start) / pointCount;
                        if (pass >= 0) fastest[c] = std::min(fastest[c], ns);
                    }
                for (int c = 0; c < contenderCount; ++c) best[s][m][c].push_back(fastest[c]);
            }

    std::printf("`scripts/bench.sh angle` (`bench/angle_bench.cpp`) on %s; %d runs, best of %d "
                "passes over %u points each.\n\n",
                cpuModel().c_str(), runs, passes, pointCount);
    std::printf("| input set | measure | `KEX_PolarTheta` ns | `atan2` ns | ratio |\n"
                "|---|---|---|---|---|\n");
    for (int s = 0; s < 3; ++s)
        for (int m = 0; m < 2; ++m) {
            std::vector<double> ratios;
            for (int run = 0; run < runs; ++run) ratios.push_back(best[s][m][0][run] / best[s][m][1][run]);
            std::printf("| %s | %s | %.2f | %.2f | %.3f (%.3f–%.3f) |\n", sets[s].name, measures[m],
                        median(best[s][m][0]), median(best[s][m][1]), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()));
        }
    return 0;
}
