// What the angle benchmarks share (angle_bench.cpp natively, windows_bench.cpp
// on the 32-bit DLL under Wine): the point sets, the two timed passes through
// a callback pointer, and the median of the runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/inputs.hpp"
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

}  // namespace tamberlo::bench
