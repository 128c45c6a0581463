// Every double within 2^20 units in the last place of a point, on both
// sides, in every rounding mode, through the loaded plug-in against the
// MPFR model, bit for bit. proofs/bands.py runs it at each threshold of the
// single-value routines and the radius, the points read from their sources.
//
//   band_check FUNCTION X [Y | diagonal] [RADIUS]
//
// FUNCTION is a table name (KEX_Miles2Km, ...). X (and Y) are doubles in any
// form std::from_chars reads (hexadecimal floats with 0x). With one
// coordinate, X moves; with a fixed Y, X moves and Y stays; with `diagonal`,
// both coordinates are the moving one. RADIUS (default 2^20) is the reach on
// each side, in units in the last place on the ordered line of doubles
// (crossing zero and stopping at the infinities). The threads (JOBS, default
// 4) split the range.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

#include "model.hpp"
#include "../support/fpenv.hpp"
#include "../support/plugin.hpp"

namespace tamberlo::test {
namespace {

// The ordered line of doubles: negative values below positive ones, -0 and +0
// one apart, each step one unit in the last place.
int64_t ordered(double v) {
    const int64_t i = std::bit_cast<int64_t>(v);
    return i < 0 ? -(i & INT64_MAX) - 1 : i;
}
double fromOrdered(int64_t k) {
    return std::bit_cast<double>(k < 0 ? (-(k + 1)) | INT64_MIN : k);
}

bool parse(const char *text, double &v) {
    std::string s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    auto format = std::chars_format::general;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.erase(0, 2);
        format = std::chars_format::hex;
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, format);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if (negative) v = -v;
    return true;
}

}  // namespace
}  // namespace tamberlo::test

int main(int argc, char **argv) {
    using namespace tamberlo::test;
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: band_check FUNCTION X [Y | diagonal] [RADIUS]\n");
        return 2;
    }
    const char *name = argv[1];
    double x0 = 0, y0 = 0;
    bool diagonal = false, hasY = false;
    if (!parse(argv[2], x0)) {
        std::fprintf(stderr, "band_check: not a number: %s\n", argv[2]);
        return 2;
    }
    if (argc >= 4) {
        hasY = true;
        if (std::strcmp(argv[3], "diagonal") == 0)
            diagonal = true;
        else if (!parse(argv[3], y0)) {
            std::fprintf(stderr, "band_check: not a number: %s\n", argv[3]);
            return 2;
        }
    }
    int64_t radius = int64_t(1) << 20;
    if (argc == 5) radius = std::atoll(argv[4]);
    if (!mpfr_buildopt_tls_p()) {
        std::fprintf(stderr, "band_check: this MPFR keeps its exponent range per process, not per thread\n");
        return 2;
    }

    const FnInfo *fn = nullptr;
    for (const FnInfo &f : functions)
        if (std::strcmp(f.name, name) == 0) fn = &f;
    if (!fn || (fn->arity == 2) != hasY) {
        std::fprintf(stderr, "band_check: %s: no such function of %s\n", name,
                     hasY ? "two arguments" : "one argument");
        return 2;
    }
    if (!plugin().loaded()) {
        std::fprintf(stderr, "band_check: %s\n", plugin().error().c_str());
        return 2;
    }
    const FunctionDescriptor *d = plugin().find(fn->name);
    if (!d) {
        std::fprintf(stderr, "band_check: %s is not in the table\n", fn->name);
        return 2;
    }

    // The range, clipped to the finite doubles and the infinities.
    const int64_t top = ordered(INFINITY), bottom = ordered(-INFINITY);
    const int64_t centre = ordered(x0);
    const int64_t first = std::max(bottom, centre - radius), last = std::min(top, centre + radius);

    int threads = 4;
    if (const char *jobs = std::getenv("JOBS")) threads = std::max(1, std::atoi(jobs));
    std::atomic<uint64_t> calls{0}, mismatches{0};
    std::vector<std::thread> pool;
    const int64_t span = last - first + 1;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const int64_t from = first + span * t / threads, to = first + span * (t + 1) / threads;
            uint64_t n = 0, bad = 0;
            for (const RoundingMode &mode : roundingModes) {
                for (int64_t k = from; k < to; ++k) {
                    const double x = fromOrdered(k), y = diagonal ? x : y0;
                    const double want = model(fn->fn, x, y, mode.fe);
                    double got;
                    {
                        ScopedRounding scope(mode.fe);
                        got = call(d, x, y);
                    }
                    ++n;
                    if (!sameResult(got, want) && ++bad <= 5)
                        std::fprintf(stderr, "%s(%a, %a) under %s = %a, model %a\n", fn->name, x, y,
                                     mode.name, got, want);
                }
            }
            calls += n;
            mismatches += bad;
        });
    }
    for (std::thread &t : pool) t.join();
    std::printf("%s(%a%s%s) +-%lld ulps (%a .. %a), 4 modes: %llu calls, %llu mismatches\n", fn->name,
                x0, hasY ? ", " : "", hasY ? (diagonal ? "same" : argv[3]) : "", (long long)radius,
                fromOrdered(first), fromOrdered(last), (unsigned long long)calls.load(),
                (unsigned long long)mismatches.load());
    return mismatches == 0 && calls > 0 ? 0 : 1;
}
