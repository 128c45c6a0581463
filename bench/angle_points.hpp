// What the angle benchmarks share (angle_bench.cpp natively, windows_bench.cpp
// on the 32-bit DLL under Wine): the options, the plug-in's angle, the point
// sets, the two timed passes through a callback pointer, the timed runs and
// the median of the runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/inputs.hpp"
#include "support/vectors.hpp"
#include "zdl.h"

namespace tamberlo::bench {

using tamberlo::test::Random;

constexpr uint32_t pointCount = 8192;  // a power of two: the latency chain wraps by a mask
constexpr int passes = 15;

struct Point {
    double x, y;
};

struct Contender {
    const char *name;
    FunctionCallback callback;
};

// Independent calls, the results kept in `out`.
[[gnu::noinline]] inline void throughputPass(FunctionCallback f, Point *points, double *out) {
    for (uint32_t i = 0; i < pointCount; ++i) {
        double *args[2] = {&points[i].x, &points[i].y};
        f(0, 0, 0, args, 0, &out[i]);
    }
}

// Each call reads its arguments at an index that takes the previous result's
// low word, masked by a zero the compiler cannot see through.
[[gnu::noinline]] inline double latencyPass(FunctionCallback f, Point *points) {
    uint32_t zero = 0;
    __asm__("" : "+r"(zero));
    double r = 0;
    uint32_t index = 0;
    for (uint32_t i = 0; i < pointCount; ++i) {
        double *args[2] = {&points[index].x, &points[index].y};
        f(0, 0, 0, args, 0, &r);
        uint32_t low;
        std::memcpy(&low, &r, sizeof low);
        index = (i + 1 + (low & zero)) & (pointCount - 1);
    }
    return r;
}

inline std::vector<Point> everydayPoints() {
    Random r(1);
    std::vector<Point> p(pointCount);
    for (Point &q : p) {
        q.x = double(int64_t(r.below(200001)) - 100000) / 100;
        q.y = double(int64_t(r.below(200001)) - 100000) / 100;
    }
    return p;
}

inline double wideValue(Random &r) {
    const double m = 1 + double(r.next() >> 12) * 0x1p-52;
    const double v = __builtin_ldexp(m, int(r.below(2001)) - 1000);
    return r.coin() ? -v : v;
}

inline std::vector<Point> widePoints() {
    Random r(2);
    std::vector<Point> p(pointCount);
    for (Point &q : p) {
        q.x = wideValue(r);
        q.y = wideValue(r);
    }
    return p;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The ratios a[run] / b[run]: their median, least and largest.
struct Ratio {
    double median, least, largest;
};
inline Ratio ratioOf(const std::vector<double> &a, const std::vector<double> &b) {
    std::vector<double> r;
    for (std::size_t run = 0; run < a.size(); ++run) r.push_back(a[run] / b[run]);
    return {tamberlo::bench::median(r), *std::min_element(r.begin(), r.end()),
            *std::max_element(r.begin(), r.end())};
}

struct Options {
    int runs = 9;
    std::string plugin, hard;
};

// --runs N, --plugin FILE and --hard FILE; false, after the usage line, on
// anything else.
inline bool readOptions(int argc, char **argv, const char *pluginName, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            o.runs = std::atoi(argv[++i]);
        } else if (a == "--plugin" && i + 1 < argc) {
            o.plugin = argv[++i];
        } else if (a == "--hard" && i + 1 < argc) {
            o.hard = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--plugin %s] [--hard FILE]\n", argv[0], pluginName);
            return false;
        }
    }
    if (o.runs < 1) {
        std::fprintf(stderr, "--runs takes a positive count\n");
        return false;
    }
    return true;
}

// KEX_PolarTheta from the table of a plug-in's entry function; null when it
// has none.
inline FunctionCallback polarTheta(GetZDLFunctionsProc entry) {
    int32_t count = 0;
    FunctionEntry **table = nullptr;
    entry(&count, &table);
    for (int32_t i = 0; table && i < count && i < ZDL_TABLE_SLOTS; ++i)
        if (table[i] && !std::strcmp(table[i]->name, "KEX_PolarTheta")) return table[i]->descriptor->callback;
    return nullptr;
}

// The hard set: the first pointCount points of the model's file at `path`,
// each checked through theta against the model's angle. Empty, after a
// message (with `hint` on where the file comes from), when the file falls
// short or the plug-in gives another angle.
inline std::vector<Point> hardPointSet(FunctionCallback theta, const std::string &path, const char *hint) {
    std::string error;
    const std::vector<tamberlo::test::Vector> hard = tamberlo::test::readVectors(path, error);
    if (hard.size() < pointCount) {
        std::fprintf(stderr, "%s: %s%s\n", path.c_str(), error.empty() ? "too few points" : error.c_str(), hint);
        return {};
    }
    std::vector<Point> points(pointCount);
    std::size_t wrong = 0;
    for (uint32_t i = 0; i < pointCount; ++i) {
        points[i] = {hard[i].x, hard[i].y};
        double got;
        double *args[2] = {&points[i].x, &points[i].y};
        theta(0, 0, 0, args, 0, &got);
        if (std::memcmp(&got, &hard[i].expected, sizeof got) != 0) ++wrong;
    }
    if (wrong) {
        std::fprintf(stderr, "KEX_PolarTheta differs from the model on %zu hard points\n", wrong);
        return {};
    }
    return points;
}

struct Set {
    const char *name;
    std::vector<Point> points;
};
constexpr const char *measures[2] = {"latency", "throughput"};

// best[set][measure][contender], in ns per call, one figure per run: the
// fastest of `passes` passes after one that warms up, the contenders timed
// in turn within each pass so that all of them see the machine at the same
// moment. nowNs() reads a clock in nanoseconds.
template <int N, int S, class Clock>
void timeRuns(const Contender (&contenders)[N], Set (&sets)[S], int runs, Clock nowNs,
              std::vector<double> (&best)[S][2][N]) {
    std::vector<double> out(pointCount, 0);
    for (int run = 0; run < runs; ++run)
        for (int s = 0; s < S; ++s)
            for (int m = 0; m < 2; ++m) {
                double fastest[N];
                std::fill(fastest, fastest + N, 1e300);
                for (int pass = -1; pass < passes; ++pass)  // pass -1 warms up
                    for (int c = 0; c < N; ++c) {
                        Point *p = sets[s].points.data();
                        const double start = nowNs();
                        if (m == 0)
                            latencyPass(contenders[c].callback, p);
                        else
                            throughputPass(contenders[c].callback, p, out.data());
                        const double ns = (nowNs() - start) / pointCount;
                        if (pass >= 0) fastest[c] = std::min(fastest[c], ns);
                    }
                for (int c = 0; c < N; ++c) best[s][m][c].push_back(fastest[c]);
            }
}

// The deep hard angles, past the second stage's 128-bit level: the vectors
// after the first pointCount of the model's file at `path`, one set per
// rounding mode (each aimed at its mode's grid), each point checked through
// theta under its mode (setMode(m) sets mode m of the model's four, 0
// round-to-nearest, and is called with 0 at the end) against the model's
// angle; with `set` the vectors of that set (vectors.hpp), the exact small
// quotients. Empty, after a message, when the file has none or a point differs.
template <class SetMode>
std::vector<std::vector<Point>> deepPointSets(FunctionCallback theta, const std::string &path, SetMode setMode,
                                              uint32_t set = 0) {
    std::string error;
    const std::vector<tamberlo::test::Vector> all = tamberlo::test::readVectors(path, error);
    std::vector<std::vector<Point>> sets(4);
    std::size_t wrong = 0, count = 0;
    for (int m = 0; m < 4; ++m) {
        setMode(m);
        for (std::size_t i = pointCount; i < all.size(); ++i) {
            if (all[i].mode != m || all[i].set != set) continue;
            Point p{all[i].x, all[i].y};
            double got;
            double *args[2] = {&p.x, &p.y};
            theta(0, 0, 0, args, 0, &got);
            wrong += std::memcmp(&got, &all[i].expected, sizeof got) != 0;
            sets[m].push_back(p);
            ++count;
        }
    }
    setMode(0);
    if (count == 0 || wrong) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(),
                     wrong ? "KEX_PolarTheta differs from the model on deep points" : "no points of the set");
        return {};
    }
    return sets;
}

// One point alone: the best of 5 timings of 4 calls in a chain (each call's
// x depends on the previous result), in ns per call.
template <class Clock>
double aloneNs(FunctionCallback f, Point p, Clock nowNs) {
    double best = 1e300, r = 0;
    for (int t = 0; t < 5; ++t) {
        const double start = nowNs();
        for (int k = 0; k < 4; ++k) {
            Point q{p.x + 0.0 * r, p.y};
            double *args[2] = {&q.x, &q.y};
            f(0, 0, 0, args, 0, &r);
        }
        best = std::min(best, (nowNs() - start) / 4);
    }
    return best;
}

// The deep hard angles (or another set of deepPointSets, named by `title`),
// mode by mode, the plug-in's angle against a plain
// one (`base`, named baseName) in the same run, as a Markdown table: each
// point timed alone, one contender after the other (the mean over the set,
// the worst point, how many over 1 us), and the set's latency and throughput
// (the set repeated to pointCount points, the passes of timeRuns), each
// figure the median over the runs and each ratio against the base's figure
// of the same run (the worst point against the base's mean).
template <class Clock, class SetMode>
void deepReport(FunctionCallback theta, FunctionCallback base, const char *baseName,
                const std::vector<std::vector<Point>> &deep, int runs, Clock nowNs, SetMode setMode,
                const char *title = "The deep hard angles (past the 128-bit level)") {
    static const char *const modeNames[4] = {"nearest", "upward", "downward", "toward zero"};
    std::printf("\n%s, per rounding mode: each point alone "
                "(best of 5 timings of 4 chained calls), and the set's passes; medians over %d runs.\n\n",
                title, runs);
    std::printf("| mode | points | `%s` mean ns | mean ns | worst ns | mean ratio | worst / `%s` mean "
                "| over 1 us | latency ratio | throughput ratio |\n|---|---|---|---|---|---|---|---|---|---|\n",
                baseName, baseName);
    const Contender contenders[] = {{"KEX_PolarTheta", theta}, {baseName, base}};
    for (int m = 0; m < 4; ++m) {
        const std::vector<Point> &points = deep[m];
        std::vector<double> baseMean, mean, worst, meanRatio, worstRatio, over;
        Set sets[1] = {{modeNames[m], {}}};
        for (uint32_t i = 0; i < pointCount; ++i) sets[0].points.push_back(points[i % points.size()]);
        setMode(m);
        for (int run = 0; run < runs; ++run) {
            double sum[2] = {0, 0}, most = 0;
            std::size_t slow = 0;
            for (const Point &p : points) {
                const double b = aloneNs(base, p, nowNs), t = aloneNs(theta, p, nowNs);
                sum[0] += b;
                sum[1] += t;
                most = std::max(most, t);
                slow += t > 1000;
            }
            const double n = double(points.size());
            baseMean.push_back(sum[0] / n);
            mean.push_back(sum[1] / n);
            worst.push_back(most);
            meanRatio.push_back(sum[1] / sum[0]);
            worstRatio.push_back(most / (sum[0] / n));
            over.push_back(double(slow));
        }
        std::vector<double> best[1][2][2];
        timeRuns(contenders, sets, runs, nowNs, best);
        setMode(0);
        const Ratio latency = ratioOf(best[0][0][0], best[0][0][1]);
        const Ratio throughput = ratioOf(best[0][1][0], best[0][1][1]);
        std::printf("| %s | %zu | %.1f | %.1f | %.1f | %.2f | %.2f | %.0f | %.2f (%.2f–%.2f) | %.2f (%.2f–%.2f) |\n",
                    modeNames[m], points.size(), median(baseMean), median(mean), median(worst), median(meanRatio),
                    median(worstRatio), median(over), latency.median, latency.least, latency.largest,
                    throughput.median, throughput.least, throughput.largest);
    }
}

}  // namespace tamberlo::bench
