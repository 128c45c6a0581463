// The cost of exact arithmetic: each callback of the plug-in, called through
// the function table as a host calls it, against the same formula in plain
// double (baseline.cpp), and the slow paths against the fast ones.
//
// Every benchmark times two or three "sides" (a callback on a set of inputs)
// in alternation within each iteration, so all sides see the same machine at
// the same moment; on a shared, noisy machine that pairing is what keeps the
// ratios steady. A side is one loop over 4096 inputs, run a few times per
// timed segment, with the same loop code for every callback. The ratios are
// per repetition; the summary at the end prints their medians.
//
//   build/native/bench/tamberlo_bench            all benchmarks and the summary
//   TAMBERLO_PLUGIN=/path/Tamberlo.so ...        another build of the plug-in
//
// Any Google Benchmark flag may follow (--benchmark_filter=vs_baseline,
// --benchmark_repetitions=15, --benchmark_out=r.json
// --benchmark_out_format=json); the defaults are set in main().
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "baseline.hpp"
#include "processor.hpp"
#include "zdl.h"

namespace {

using namespace tamberlo::bench;

constexpr std::size_t inputCount = 1024;
constexpr int passesPerSegment = 16;

// ---------------------------------------------------------------- plug-in

const FunctionDescriptor *descriptors[ZDL_TABLE_SLOTS];
int32_t functionCount = 0;

bool loadPlugin(std::string &error) {
    const char *env = std::getenv("TAMBERLO_PLUGIN");
    const std::string path = env && *env ? env : TAMBERLO_PLUGIN_PATH;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = why ? why : "dlopen failed for " + path;
        return false;
    }
    auto entry = reinterpret_cast<GetZDLFunctionsProc>(dlsym(handle, "GetZDLFunctions"));
    if (!entry) {
        error = path + " has no GetZDLFunctions";
        return false;
    }
    FunctionEntry **table = nullptr;
    entry(&functionCount, &table);
    if (!table || functionCount < 0 || functionCount > ZDL_TABLE_SLOTS) {
        error = path + ": GetZDLFunctions handed back no usable table";
        return false;
    }
    for (int32_t i = 0; i < functionCount; ++i)
        descriptors[i] = table[i] ? table[i]->descriptor : nullptr;
    return true;
}

FunctionCallback callbackOf(std::string_view name) {
    for (int32_t i = 0; i < functionCount; ++i)
        if (descriptors[i] && descriptors[i]->name && name == descriptors[i]->name)
            return descriptors[i]->callback;
    return nullptr;
}

const BaselineTable *baselines = nullptr;

bool loadBaselines(std::string &error) {
    const char *path = TAMBERLO_BASELINE_PATH;
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<BaselinesProc>(dlsym(handle, baselinesExport)) : nullptr;
    if (!entry) {
        const char *why = dlerror();
        error = why ? why : std::string("cannot load the baselines from ") + path;
        return false;
    }
    baselines = entry();
    return true;
}

FunctionCallback baselineOf(std::string_view name) {
    for (std::size_t i = 0; i < baselines->count; ++i)
        if (name == baselines->functions[i].name)
            return baselines->functions[i].callback;
    return nullptr;
}

// ---------------------------------------------------------------- inputs

struct Inputs {
    std::string what;
    std::vector<double> x, y;  // y only read by the two-argument functions
};

// inputCount values k·unit with k drawn uniformly from [lo, hi]: decimals as
// people type them (72.5 degrees, 12.75 miles), from a fixed seed.
Inputs decimals(std::string what, long lo, long hi, double unit, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<long> k(lo, hi);
    Inputs in{std::move(what), {}, {}};
    for (std::size_t i = 0; i < inputCount; ++i) {
        in.x.push_back(static_cast<double>(k(rng)) * unit);
        in.y.push_back(static_cast<double>(k(rng)) * unit);
    }
    return in;
}

// Values m·scale with m a three-digit decimal in [lo, hi], either sign when
// `signs` is set.
Inputs scaled(std::string what, double lo, double hi, double scale, bool signs,
              std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<long> k(std::lround(lo * 1000), std::lround(hi * 1000));
    std::bernoulli_distribution negative(signs ? 0.5 : 0.0);
    auto draw = [&] {
        const double v = static_cast<double>(k(rng)) / 1000 * scale;
        return negative(rng) ? -v : v;
    };
    Inputs in{std::move(what), {}, {}};
    for (std::size_t i = 0; i < inputCount; ++i) {
        in.x.push_back(draw());
        in.y.push_back(draw());
    }
    return in;
}

// Points (2^k, y) with y = m 2^e, m uniform in [1, 2): y/x a double.
Inputs ratioOfDoubles(std::string what, int e, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> m(1, 2);
    std::uniform_int_distribution<int> k(-8, 8);
    Inputs in{std::move(what), {}, {}};
    for (std::size_t i = 0; i < inputCount; ++i) {
        const int shift = k(rng);
        in.x.push_back(std::ldexp(1.0, shift));
        in.y.push_back(std::ldexp(m(rng), e + shift));
    }
    return in;
}

Inputs repeated(std::string what, double a, double b) {
    Inputs in{std::move(what), {}, {}};
    for (std::size_t i = 0; i < inputCount; ++i) {
        in.x.push_back(i % 2 ? b : a);
        in.y.push_back(i % 2 ? a : b);
    }
    return in;
}

// ---------------------------------------------------------------- timing

struct Side {
    FunctionCallback callback;
    const Inputs *inputs;
    int rounding = FE_TONEAREST;  // the mode the side is timed under
};

// The arguments and results of one side. Every side has the same layout
// modulo 4 KiB, and no argument lies a few cache lines past a result in the
// 4 KiB address space: a load whose low address bits match a recent store
// waits for it, and that would time the layout instead of the callback.
struct alignas(4096) Column {
    double x[inputCount];
    double gap1[256];  // y starts 2 KiB into its page
    double y[inputCount];
    double gap2[128];  // out starts 3 KiB into its page
    double out[inputCount];
};
static_assert(offsetof(Column, y) % 4096 == 2048 && offsetof(Column, out) % 4096 == 3072);

// One pass of a host over a column of arguments. The same machine code runs
// every side; only the callback differs.
[[gnu::noinline]] void pass(FunctionCallback callback, Column &c) {
    for (std::size_t i = 0; i < inputCount; ++i) {
        double *args[2] = {&c.x[i], &c.y[i]};
        callback(0, 0, 0, args, 0, &c.out[i]);
    }
}

void measure(benchmark::State &state, std::vector<Side> sides) {
    using clock = std::chrono::steady_clock;
    // Each side reads its own copy of its inputs, as a host's would be.
    std::vector<std::unique_ptr<Column>> data;
    for (const Side &s : sides) {
        data.push_back(std::make_unique<Column>());
        std::copy(s.inputs->x.begin(), s.inputs->x.end(), data.back()->x);
        std::copy(s.inputs->y.begin(), s.inputs->y.end(), data.back()->y);
    }

    std::array<double, 3> seconds{};
    std::size_t first = 0;
    for (auto _ : state) {
        for (std::size_t j = 0; j < sides.size(); ++j) {
            const std::size_t s = (first + j) % sides.size();
            std::fesetround(sides[s].rounding);
            const auto start = clock::now();
            for (int p = 0; p < passesPerSegment; ++p)
                pass(sides[s].callback, *data[s]);
            seconds[s] += std::chrono::duration<double>(clock::now() - start).count();
            std::fesetround(FE_TONEAREST);
            benchmark::ClobberMemory();
        }
        first = (first + 1) % sides.size();  // no side always runs first
    }
    const double calls =
        static_cast<double>(state.iterations()) * passesPerSegment * inputCount;
    static constexpr const char *names[] = {"ns_a", "ns_b", "ns_c"};
    for (std::size_t s = 0; s < sides.size(); ++s)
        state.counters[names[s]] = seconds[s] / calls * 1e9;
    state.counters["a/b"] = seconds[0] / seconds[1];
    if (sides.size() > 2)
        state.counters["a/c"] = seconds[0] / seconds[2];
}

// ---------------------------------------------------------------- the benchmarks

enum class Kind { versusBaseline, versusHypot, control, slowPath };

struct Measurement {
    Kind kind;
    std::string name;       // benchmark name
    std::string function;   // plug-in function
    std::string slow;       // the slow inputs, for slowPath
    double target;          // a/b at most this (0: none)
};

std::vector<Measurement> measurements;
std::deque<Inputs> inputSets;  // kept alive, in place, for the benchmarks

const Inputs &keep(Inputs in) {
    inputSets.push_back(std::move(in));
    return inputSets.back();
}

// Callback and baseline agree bit for bit on everyday inputs; anything else
// would mean the two sides compute different things.
bool sameResults(FunctionCallback a, FunctionCallback b, const Inputs &in, std::string &why) {
    for (std::size_t i = 0; i < inputCount; ++i) {
        double x = in.x[i], y = in.y[i], ra = 0, rb = 0;
        double *args[2] = {&x, &y};
        a(0, 0, 0, args, 0, &ra);
        b(0, 0, 0, args, 0, &rb);
        if (std::bit_cast<std::uint64_t>(ra) != std::bit_cast<std::uint64_t>(rb)) {
            auto shortest = [](double v) {
                char text[32];
                return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
            };
            why = in.what + ": (" + shortest(x) + ", " + shortest(y) + ") gives " + shortest(ra) +
                  ", baseline " + shortest(rb);
            return false;
        }
    }
    return true;
}

bool registerAll(std::string &error) {
    struct Everyday {
        const char *function;
        const Inputs &inputs;
        double target;
        bool sameFormula = true;  // false: the baseline is the C library's atan2,
                                  // which is not correctly rounded
    };
    const Everyday everyday[] = {
        {"KEX_Abs", keep(decimals("numbers -1000.00..1000.00", -100000, 100000, 0.01, 1)), 1.05},
        {"KEX_Far2Cel", keep(decimals("-40.0..120.0 F", -400, 1200, 0.1, 2)), 1.05},
        {"KEX_Cel2Far", keep(decimals("-40.0..50.0 C", -400, 500, 0.1, 3)), 1.05},
        {"KEX_Miles2Km", keep(decimals("0.01..3000.00 miles", 1, 300000, 0.01, 4)), 1.05},
        {"KEX_Km2Miles", keep(decimals("0.01..5000.00 km", 1, 500000, 0.01, 5)), 1.05},
        {"KEX_PolarR", keep(decimals("x, y in -1000.00..1000.00", -100000, 100000, 0.01, 6)), 1.25},
        {"KEX_PolarTheta", keep(decimals("x, y in -1000.00..1000.00", -100000, 100000, 0.01, 7)), 1.00,
         false},
    };
    std::map<std::string, const Inputs *> fast;

    for (const Everyday &e : everyday) {
        const FunctionCallback callback = callbackOf(e.function);
        const FunctionCallback baseline = baselineOf(e.function);
        if (!callback || !baseline) {
            error = std::string("the table has no ") + e.function;
            return false;
        }
        if (e.sameFormula && !sameResults(callback, baseline, e.inputs, error))
            return false;
        fast[e.function] = &e.inputs;
        const std::string name = std::string("vs_baseline/") + e.function;
        measurements.push_back({Kind::versusBaseline, name, e.function, "", e.target});
        benchmark::RegisterBenchmark(name.c_str(), measure,
                                     std::vector<Side>{{callback, &e.inputs}, {baseline, &e.inputs}})
            ->Unit(benchmark::kMicrosecond);
    }

    {
        // The control: one callback on both sides. Its ratio shows what the
        // harness itself makes of two identical sides (1.00 when unbiased).
        const FunctionCallback callback = callbackOf("KEX_Cel2Far");
        const std::string name = "control/KEX_Cel2Far_vs_itself";
        measurements.push_back({Kind::control, name, "KEX_Cel2Far", "", 0});
        benchmark::RegisterBenchmark(
            name.c_str(), measure,
            std::vector<Side>{{callback, fast["KEX_Cel2Far"]}, {callback, fast["KEX_Cel2Far"]}})
            ->Unit(benchmark::kMicrosecond);
    }
    {
        const FunctionCallback radius = callbackOf("KEX_PolarR");
        const std::string name = "vs_hypot/KEX_PolarR";
        measurements.push_back({Kind::versusHypot, name, "KEX_PolarR", "", 1.0});
        benchmark::RegisterBenchmark(
            name.c_str(), measure,
            std::vector<Side>{{radius, fast["KEX_PolarR"]}, {baselines->hypotRadius, fast["KEX_PolarR"]}})
            ->Unit(benchmark::kMicrosecond);
    }

    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Slow {
        const char *function;
        const char *tag;
        const Inputs &inputs;
        int rounding = FE_TONEAREST;
    };
    const Slow slow[] = {
        {"KEX_Km2Miles", "subnormal",
         keep(scaled("x in 1e-309..1e-308, results subnormal", 1, 10, 1e-309, false, 11))},
        {"KEX_Miles2Km", "subnormal",
         keep(scaled("x in 1e-309..1.3e-308, results subnormal", 1, 13, 1e-309, false, 12))},
        {"KEX_Km2Miles", "zero", keep(repeated("x = +0, -0", 0.0, -0.0))},
        {"KEX_Miles2Km", "zero", keep(repeated("x = +0, -0", 0.0, -0.0))},
        {"KEX_Cel2Far", "near_overflow",
         keep(scaled("|x| in 5e307..9.9e307, |result| >= 2^1023", 5, 9.9, 1e307, true, 13))},
        {"KEX_Far2Cel", "near_overflow",
         keep(scaled("|x| in 1e307..1.79e308", 1, 17.9, 1e307, true, 14))},
        {"KEX_Far2Cel", "infinite", keep(repeated("x = +inf, -inf", inf, -inf))},
        {"KEX_PolarR", "near_overflow",
         keep(scaled("|x|, |y| in 1e200..1e201", 1, 10, 1e200, true, 15))},
        {"KEX_PolarR", "near_underflow",
         keep(scaled("|x|, |y| in 1e-200..1e-199", 1, 10, 1e-200, true, 16))},
        {"KEX_PolarR", "zero", keep(repeated("(x, y) = (+0, -0), (-0, +0)", 0.0, -0.0))},
        // atan(y/x) lies within 2^-70 of y/x, a double: too close for the
        // first stage under a directed mode.
        {"KEX_PolarTheta", "second_stage",
         keep(ratioOfDoubles("y/x a double in 2^-35..2^-34, rounded downward", -35, 17)),
         FE_DOWNWARD},
        {"KEX_PolarTheta", "exact_tiny",
         keep(ratioOfDoubles("y/x a double in 2^-70..2^-69, rounded downward", -70, 18)),
         FE_DOWNWARD},
    };
    for (const Slow &s : slow) {
        const FunctionCallback callback = callbackOf(s.function);
        const std::string name = std::string("slow/") + s.function + "/" + s.tag;
        measurements.push_back({Kind::slowPath, name, s.function, s.inputs.what, 0});
        benchmark::RegisterBenchmark(name.c_str(), measure,
                                     std::vector<Side>{{callback, &s.inputs, s.rounding},
                                                       {callback, fast[s.function], s.rounding},
                                                       {baselineOf(s.function), &s.inputs, s.rounding}})
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}

// ---------------------------------------------------------------- the summary

int cpusAvailable() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The console report, then a table of the median ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single))
                continue;
            auto &row = rows_[run.run_name.function_name];
            for (const auto &[key, counter] : run.counters)
                row[key] = counter.value;
            repetitions_ = std::max<int64_t>(repetitions_, run.repetitions);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMedian of %lld repetitions on %s, %d CPUs\n",
                    static_cast<long long>(repetitions_), tamberlo::bench::processorName().c_str(), cpusAvailable());
        std::printf("\n%-28s %12s %12s %8s %8s\n", "callback", "callback ns", "baseline ns",
                    "ratio", "target");
        for (const Measurement &s : measurements) {
            if (s.kind == Kind::slowPath || !rows_.count(s.name))
                continue;
            auto &r = rows_[s.name];
            const std::string label = s.kind == Kind::versusHypot ? s.function + " vs std::hypot"
                                      : s.kind == Kind::control   ? s.function + " vs itself"
                                                                  : s.function;
            char target[16] = "-";
            if (s.target > 0)
                std::snprintf(target, sizeof target, s.kind == Kind::versusHypot ? "< %.2f" : "<= %.2f",
                              s.target);
            const bool met = s.target <= 0 || (s.kind == Kind::versusHypot ? r["a/b"] < s.target
                                                                            : r["a/b"] <= s.target);
            missed_ = missed_ || !met;
            std::printf("%-28s %12.2f %12.2f %8.3f %8s%s\n", label.c_str(), r["ns_a"], r["ns_b"],
                        r["a/b"], target, met ? "" : "  MISSED");
        }
        std::printf("\n%-30s %9s %9s %9s %12s %14s\n", "slow path", "slow ns", "fast ns",
                    "slow/fast", "baseline ns", "slow/baseline");
        for (const Measurement &s : measurements) {
            if (s.kind != Kind::slowPath || !rows_.count(s.name))
                continue;
            auto &r = rows_[s.name];
            std::printf("%-30s %9.2f %9.2f %9.2f %12.2f %14.2f   %s\n",
                        s.name.substr(5).c_str(), r["ns_a"], r["ns_b"], r["a/b"], r["ns_c"],
                        r["a/c"], s.slow.c_str());
        }
        std::printf("\nbaseline: the same formula in plain double, same call; fast: the callback "
                    "on the everyday inputs.\n");
        std::fflush(stdout);
    }

    bool missed() const { return missed_; }

private:
    std::map<std::string, std::map<std::string, double>> rows_;
    int64_t repetitions_ = 1;
    bool missed_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    std::string error;
    if (!loadPlugin(error) || !loadBaselines(error) || !registerAll(error)) {
        std::fprintf(stderr, "tamberlo_bench: %s\n", error.c_str());
        return 2;
    }

    // Defaults first, so that flags on the command line override them.
    std::vector<char *> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=9";
    static char minTime[] = "--benchmark_min_time=0.2";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.end(), {repetitions, minTime, aggregates, interleave});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.missed() ? 1 : 0;
}
