// The angle on the host's platform: KEX_PolarTheta of the 32-bit DLL, loaded
// with LoadLibrary and called through its table as the host calls it,
// against two plain angles called the same way, through a callback pointer
// of the routine's signature (cdecl):
//  - fpatan: the x87's own arctangent, the two loads, fpatan and the store;
//  - msvcrt.dll's atan2, resolved with GetProcAddress, in such a callback.
// Neither is correctly rounded; the plug-in's angle is, in every mode.
//
// Latency: each call's arguments are read at an address that depends on the
// previous result. Throughput: independent calls over 8192 points. Each
// figure is the best of 15 passes, the contenders timed in turn within each
// pass so that all of them see the machine at the same moment; a run gives
// every figure once, and the table shows the medians over the runs (the
// range of each ratio in brackets). A benchmark, not a test: CI builds it
// and never times it.
//
//   scripts/bench.sh windows-x86 [RUNS]
//   tamberlo_windows_bench [--runs N] [--plugin Tamberlo.dll] [--hard hard_points.vec]
//
// The inputs: everyday points (x, y in -1000.00..1000.00, two decimals);
// wide ones (random signs, exponents uniform in [-1000, 1000], random
// significands); hard ones, whose angle lies within about 2^-96 of a
// midpoint between two doubles, where the plug-in's first stage cannot
// decide under round-to-nearest (written by the native build with the MPFR
// model, build/native/bench/hard_points.vec); and, from the same file, the
// deep hard angles of each rounding mode, past the second stage's 128-bit
// level, against fpatan under the same x87 mode (deepReport), and the exact
// small quotients at that level's boundary likewise.
#include <float.h>
#include <windows.h>

#include <algorithm>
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

// ------------------------------------------------------------ contenders

[[gnu::noinline]] void ZDL_CALL fpatanAngle(uint32_t, uint32_t, uint32_t, double *const *args,
                                            uint32_t, double *result) {
    __asm__("fldl %1\n\tfldl %2\n\tfpatan\n\tfstpl %0"
            : "=m"(*result)
            : "m"(*args[1]), "m"(*args[0]));
}

using Atan2 = double(__cdecl *)(double, double);
Atan2 msvcrtAtan2 = nullptr;

[[gnu::noinline]] void ZDL_CALL msvcrtAngle(uint32_t, uint32_t, uint32_t, double *const *args,
                                            uint32_t, double *result) {
    *result = msvcrtAtan2(*args[1], *args[0]);
}

// ------------------------------------------------------------ timing

double ticksPerNanosecond() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart) * 1e-9;
}

int64_t now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

std::string wineVersion() {
    using Version = const char *(__cdecl *)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto v = ntdll ? reinterpret_cast<Version>(
                         reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")))
                   : nullptr;
    return v ? std::string("Wine ") + v() : std::string("Windows (no Wine)");
}

}  // namespace

int main(int argc, char **argv) {
    Options o{9, TAMBERLO_PLUGIN_PATH, TAMBERLO_HARD_POINTS_PATH};
    if (!readOptions(argc, argv, "Tamberlo.dll", o)) return 2;

    // The host's thread: 53-bit precision, round to nearest (a MinGW
    // program starts at 64 bits).
    _controlfp(_PC_53, _MCW_PC);
    _controlfp(_RC_NEAR, _MCW_RC);

    HMODULE plugin = LoadLibraryExA(o.plugin.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto entry = plugin ? reinterpret_cast<GetZDLFunctionsProc>(
                              reinterpret_cast<void *>(GetProcAddress(plugin, "GetZDLFunctions")))
                        : nullptr;
    if (!entry) {
        std::fprintf(stderr, "%s: not loadable, or without GetZDLFunctions\n", o.plugin.c_str());
        return 1;
    }
    const FunctionCallback theta = polarTheta(entry);
    HMODULE msvcrt = LoadLibraryA("msvcrt.dll");
    msvcrtAtan2 = msvcrt ? reinterpret_cast<Atan2>(
                               reinterpret_cast<void *>(GetProcAddress(msvcrt, "atan2")))
                         : nullptr;
    if (!theta || !msvcrtAtan2) {
        std::fprintf(stderr, "%s\n", !theta ? "the plug-in has no KEX_PolarTheta"
                                            : "msvcrt.dll has no atan2");
        return 1;
    }
    std::vector<Point> hardPoints =
        hardPointSet(theta, o.hard, " (the native build writes it: cmake --build --preset native)");
    if (hardPoints.empty()) return 1;
    // The x87's rounding mode, which the plug-in's angle follows (its SSE2
    // steps are guesses or exact whatever MXCSR holds).
    const auto setMode = [](int m) {
        static const unsigned modes[4] = {_RC_NEAR, _RC_UP, _RC_DOWN, _RC_CHOP};
        _controlfp(modes[m], _MCW_RC);
    };
    const std::vector<std::vector<Point>> deep = deepPointSets(theta, o.hard, setMode);
    if (deep.empty()) return 1;
    const std::vector<std::vector<Point>> boundary =
        deepPointSets(theta, o.hard, setMode, tamberlo::test::exactQuotientSet);
    if (boundary.empty()) return 1;

    const Contender contenders[] = {
        {"KEX_PolarTheta", theta}, {"fpatan", fpatanAngle}, {"msvcrt atan2", msvcrtAngle}};
    constexpr int contenderCount = 3;
    Set sets[] = {{"everyday", everydayPoints()}, {"wide", widePoints()}, {"hard", hardPoints}};

    // How often each plain angle differs from the plug-in's, which is the
    // correctly rounded one.
    std::size_t differs[3][contenderCount] = {};
    std::vector<double> out[contenderCount];
    for (auto &v : out) v.assign(pointCount, 0);
    for (int s = 0; s < 3; ++s) {
        for (int c = 0; c < contenderCount; ++c)
            throughputPass(contenders[c].callback, sets[s].points.data(), out[c].data());
        for (int c = 1; c < contenderCount; ++c)
            for (uint32_t i = 0; i < pointCount; ++i)
                differs[s][c] += std::memcmp(&out[c][i], &out[0][i], 8) != 0;
    }

    // best[set][measure][contender] over the runs, in ns per call.
    std::vector<double> best[3][2][contenderCount];
    const double perNs = ticksPerNanosecond();
    timeRuns(contenders, sets, o.runs, [perNs] { return double(now()) / perNs; }, best);

    std::printf("# KEX_PolarTheta on the 32-bit DLL, under Wine\n\n");
    std::printf("`scripts/bench.sh windows-x86` (`bench/windows_bench.cpp`) on %s, %s; %d runs.\n",
                processorName().c_str(), wineVersion().c_str(), o.runs);
    std::printf("Each contender is called through a callback pointer as the host calls it;\n"
                "each figure is the best of %d passes over %u points, in ns per call, and the\n"
                "table gives the median over the runs, with the range of each ratio.\n\n",
                passes, pointCount);
    std::printf("| input set | measure | `KEX_PolarTheta` ns | `fpatan` ns | msvcrt `atan2` ns "
                "| vs `fpatan` | vs `atan2` |\n|---|---|---|---|---|---|---|\n");
    for (int s = 0; s < 3; ++s)
        for (int m = 0; m < 2; ++m) {
            const Ratio f = ratioOf(best[s][m][0], best[s][m][1]), a = ratioOf(best[s][m][0], best[s][m][2]);
            std::printf("| %s | %s | %.1f | %.1f | %.1f | %.2f (%.2f–%.2f) | %.2f (%.2f–%.2f) |\n",
                        sets[s].name, measures[m], median(best[s][m][0]), median(best[s][m][1]),
                        median(best[s][m][2]), f.median, f.least, f.largest, a.median, a.least,
                        a.largest);
        }
    std::printf("\nResults that differ from the correctly rounded angle (of %u points):\n\n"
                "| input set | `fpatan` | msvcrt `atan2` |\n|---|---|---|\n", pointCount);
    for (int s = 0; s < 3; ++s)
        std::printf("| %s | %zu | %zu |\n", sets[s].name, differs[s][1], differs[s][2]);
    deepReport(theta, fpatanAngle, "fpatan", deep, o.runs, [perNs] { return double(now()) / perNs; }, setMode);
    deepReport(theta, fpatanAngle, "fpatan", boundary, o.runs, [perNs] { return double(now()) / perNs; }, setMode,
               "The exact small quotients at the 128-bit level's boundary (2^-108 to 2^-121 in the octant's frame)");
    return 0;
}
