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
// midpoint between two doubles (build/native/bench/hard_points.vec); and the
// deep hard angles of each rounding mode from the same file, past the
// second stage's 128-bit level, in a table of their own (deepReport), and
// the exact small quotients at that level's boundary in another.
#include <dlfcn.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/inputs.hpp"
#include "support/vectors.hpp"
#include "angle_points.hpp"
#include "processor.hpp"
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

}  // namespace

int main(int argc, char **argv) {
    Options o{9, TAMBERLO_PLUGIN_PATH, TAMBERLO_HARD_POINTS_PATH};
    if (!readOptions(argc, argv, "Tamberlo.so", o)) return 2;

    void *plugin = dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = plugin ? reinterpret_cast<GetZDLFunctionsProc>(dlsym(plugin, "GetZDLFunctions"))
                        : nullptr;
    if (!entry) {
        std::fprintf(stderr, "%s: not loadable, or without GetZDLFunctions\n", o.plugin.c_str());
        return 1;
    }
    const FunctionCallback theta = polarTheta(entry);
    if (!theta) {
        std::fprintf(stderr, "the plug-in has no KEX_PolarTheta\n");
        return 1;
    }
    std::vector<Point> hardPoints = hardPointSet(theta, o.hard, "");
    if (hardPoints.empty()) return 1;
    // The model's four modes, in its order.
    const auto setMode = [](int m) {
        static const int modes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
        std::fesetround(modes[m]);
    };
    const std::vector<std::vector<Point>> deep = deepPointSets(theta, o.hard, setMode);
    if (deep.empty()) return 1;
    const std::vector<std::vector<Point>> boundary =
        deepPointSets(theta, o.hard, setMode, tamberlo::test::exactQuotientSet);
    if (boundary.empty()) return 1;

    const Contender contenders[] = {{"KEX_PolarTheta", theta}, {"atan2", libraryAngle}};
    Set sets[] = {{"everyday", everydayPoints()}, {"wide", widePoints()}, {"hard", hardPoints}};
    std::vector<double> best[3][2][2];
    timeRuns(contenders, sets, o.runs, nowNs, best);

    std::printf("`scripts/bench.sh angle` (`bench/angle_bench.cpp`) on %s; %d runs, best of %d "
                "passes over %u points each.\n\n",
                processorName().c_str(), o.runs, passes, pointCount);
    std::printf("| input set | measure | `KEX_PolarTheta` ns | `atan2` ns | ratio |\n"
                "|---|---|---|---|---|\n");
    for (int s = 0; s < 3; ++s)
        for (int m = 0; m < 2; ++m) {
            const Ratio r = ratioOf(best[s][m][0], best[s][m][1]);
            std::printf("| %s | %s | %.2f | %.2f | %.3f (%.3f–%.3f) |\n", sets[s].name, measures[m],
                        median(best[s][m][0]), median(best[s][m][1]), r.median, r.least, r.largest);
        }
    deepReport(theta, libraryAngle, "atan2", deep, o.runs, nowNs, setMode);
    deepReport(theta, libraryAngle, "atan2", boundary, o.runs, nowNs, setMode,
               "The exact small quotients at the 128-bit level's boundary (2^-108 to 2^-121 in the octant's frame)");
    return 0;
}
