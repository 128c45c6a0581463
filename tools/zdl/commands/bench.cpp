// zdl bench: what a host pays per call of each function, through the table
// and the callback pointer, as latency and as throughput, for three classes
// of inputs; with --against, beside a second plug-in in the same run.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

#include "commands/commands.hpp"
#include "host/fault.hpp"
#include "host/fpstate.hpp"
#include "processor.hpp"
#include "report/escape.hpp"

namespace zdl {

namespace {

const char benchHelp[] =
    "Usage: zdl bench PLUGIN [NAME...] [--against PLUGIN2] [--runs N] [--short] [--json]\n"
    "\n"
    "Times the functions named (all by default) as a host calls them, through the\n"
    "table and the callback pointer, in nanoseconds per call:\n"
    "  latency     each call's argument depends on the result before it (the\n"
    "              dependence leaves the inputs as they are)\n"
    "  throughput  independent calls over an array of 4096 inputs\n"
    "for three classes of inputs:\n"
    "  unit        |x| <= 2, pairs in [-2, 2]^2\n"
    "  everyday    values in [-1000, 1000] with one or two decimals, both\n"
    "              coordinates of a pair\n"
    "  wide        exponents over the whole range of a double\n"
    "Each figure is the best of several passes over the inputs and the median of\n"
    "--runs runs (11; --short: 3 runs of fewer passes, to see that it works), with\n"
    "the lowest and highest run beside it. --against PLUGIN2 times the same\n"
    "functions of PLUGIN2 in alternation, run by run, and prints the ratios\n"
    "PLUGIN / PLUGIN2 (below 1: PLUGIN is faster). --json prints one JSON\n"
    "document.\n"
    "\n"
    "The settings are the host's, set once before the timing: round to nearest\n"
    "(and x87 precision 53 bits on 32-bit Windows). Every input is called once\n"
    "with zdl's fault catching before it is timed. The figures are this\n"
    "machine's, for reading: they vary from run to run and machine to machine.\n"
    "\n"
    "  zdl bench build/native/Tamberlo.so KEX_PolarTheta\n";

constexpr std::size_t arraySize = 4096;
const char *const classNames[3] = {"unit", "everyday", "wide"};

// The arguments of arraySize calls, `arity` each, of one class.
std::vector<double> classInputs(int kind, std::size_t arity, std::uint64_t seed) {
    std::mt19937_64 random(seed + static_cast<std::uint64_t>(kind));
    std::vector<double> v(arraySize * arity);
    for (double &x : v) {
        if (kind == 0) {
            x = std::uniform_real_distribution<double>(-2, 2)(random);
        } else if (kind == 1) {
            const bool one = random() & 1;  // one decimal or two
            const std::int64_t k = std::uniform_int_distribution<std::int64_t>(one ? -10000 : -100000, one ? 10000 : 100000)(random);
            x = static_cast<double>(k) / (one ? 10 : 100);
        } else {
            const std::uint64_t r = random();
            const std::uint64_t exponent = std::uniform_int_distribution<std::uint64_t>(0, 2046)(random);
            const std::uint64_t bits = (r & (std::uint64_t(1) << 63)) | (exponent << 52) | ((r >> 1) & ((std::uint64_t(1) << 52) - 1));
            std::memcpy(&x, &bits, sizeof x);
        }
    }
    return v;
}

// An opaque zero: the latency chain ANDs the previous result's bits with it,
// which the compiler cannot see through, so each argument waits for the
// result before it and still equals its input.
volatile std::uint64_t opaqueZero = 0;

using Clock = std::chrono::steady_clock;

struct Timing {
    int runs = 11, passes = 5, repeats = 2;
};

// The inputs of one function in one class, and the pointers a call reads.
struct Prepared {
    std::size_t arity = 0;
    std::vector<double> values;            // arraySize calls
    std::vector<std::uint64_t> bits;       // the same, as bits, for the latency chain
    std::vector<double *> pointers;        // per call, arity + 1 pointers
    std::vector<double> results;
    explicit Prepared(std::size_t n, std::vector<double> v) : arity(n), values(std::move(v)), bits(values.size()),
        pointers(arraySize * (n + 1)), results(arraySize) {
        if (!values.empty()) std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
        for (std::size_t c = 0; c < arraySize; ++c)
            for (std::size_t i = 0; i < n; ++i) pointers[c * (n + 1) + i] = &values[c * n + i];
    }
};

// Nanoseconds per call, the best of `passes`.
double throughput(FunctionCallback cb, Prepared &p, const Timing &t) {
    double best = 1e300;
    const std::size_t stride = p.arity + 1;
    for (int pass = 0; pass < t.passes; ++pass) {
        const auto start = Clock::now();
        for (int k = 0; k < t.repeats; ++k)
            for (std::size_t c = 0; c < arraySize; ++c) cb(0, 0, 0, &p.pointers[c * stride], 0, &p.results[c]);
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return best / (static_cast<double>(arraySize) * t.repeats);
}

double latency(FunctionCallback cb, Prepared &p, const Timing &t) {
    double best = 1e300;
    std::vector<double> args(p.arity + 1);
    std::vector<double *> pointers(p.arity + 1);
    for (std::size_t i = 0; i < p.arity; ++i) pointers[i] = &args[i];
    const std::uint64_t zero = opaqueZero;
    for (int pass = 0; pass < t.passes; ++pass) {
        double result = 0;
        const auto start = Clock::now();
        for (int k = 0; k < t.repeats; ++k)
            for (std::size_t c = 0; c < arraySize; ++c) {
                std::uint64_t r;
                std::memcpy(&r, &result, sizeof r);
                const std::uint64_t depend = r & zero;
                for (std::size_t i = 0; i < p.arity; ++i) {
                    const std::uint64_t x = p.bits[c * p.arity + i] ^ depend;
                    std::memcpy(&args[i], &x, sizeof x);
                }
                cb(0, 0, 0, pointers.data(), 0, &result);
            }
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return best / (static_cast<double>(arraySize) * t.repeats);
}

// The median of runs, with the lowest and highest.
struct Figure {
    double median = 0, low = 0, high = 0;
};
Figure summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

struct Measured {
    std::string name;
    Figure ns[2][3];     // [latency, throughput][class], of PLUGIN
    Figure other[2][3];  // of PLUGIN2
    Figure ratio[2][3];
};

std::string fixed(double v, int digits) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, digits).ptr);
}

std::string pad(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string settingsText() {
    return hasX87Precision() ? "round to nearest, x87 precision 53 bits, set once before the timing"
                             : "round to nearest, set once before the timing";
}

std::string textReport(const std::vector<Measured> &m, const std::string &a, const std::string &b, const Timing &t) {
    std::string out = "zdl bench: " + printable(a) + (b.empty() ? "" : " against " + printable(b)) + "\n";
    out += "processor: " + printable(tamberlo::bench::processorName()) + "\n";
    out += "settings: " + settingsText() + "\n";
    out += "ns per call: the best of " + std::to_string(t.passes) + " passes over " + std::to_string(arraySize) +
           " inputs, the median of " + std::to_string(t.runs) + " runs, the lowest and highest run\n";
    if (!b.empty()) out += "ratio: " + printable(a) + " / " + printable(b) + " (below 1: " + printable(a) + " is faster)\n";
    std::size_t width = 8;
    for (const Measured &f : m) width = std::max(width, printable(f.name).size());
    width += 2;
    const bool against = !b.empty();
    out += pad("function", width) + pad("class", 10);
    out += against ? pad("latency ns", 17) + pad("ratio", 7) + pad("range", 13) + pad("throughput ns", 17) + pad("ratio", 7) + "range\n"
                   : pad("latency ns", 12) + pad("range", 13) + pad("throughput ns", 15) + "range\n";
    for (const Measured &f : m)
        for (int c = 0; c < 3; ++c) {
            std::string line = pad(printable(f.name), width) + pad(classNames[c], 10);
            for (int k = 0; k < 2; ++k) {
                if (against) {
                    line += pad(fixed(f.ns[k][c].median, 1) + " / " + fixed(f.other[k][c].median, 1), 17) +
                            pad(fixed(f.ratio[k][c].median, 2), 7);
                    const std::string range = fixed(f.ratio[k][c].low, 2) + "-" + fixed(f.ratio[k][c].high, 2);
                    line += k ? range : pad(range, 13);
                } else {
                    line += pad(fixed(f.ns[k][c].median, 1), k ? 15 : 12);
                    const std::string range = fixed(f.ns[k][c].low, 1) + "-" + fixed(f.ns[k][c].high, 1);
                    line += k ? range : pad(range, 13);
                }
            }
            out += line + "\n";
        }
    return out;
}

std::string jsonReport(const std::vector<Measured> &m, bool against) {
    std::string out = "{\"processor\": " + jsonString(tamberlo::bench::processorName()) + ", \"functions\": [";
    auto classes = [](const Figure (&f)[3]) {
        std::string s = "{";
        for (int c = 0; c < 3; ++c) s += (c ? ", \"" : "\"") + std::string(classNames[c]) + "\": " + fixed(f[c].median, 2);
        return s + "}";
    };
    for (std::size_t i = 0; i < m.size(); ++i) {
        out += (i ? ",\n  " : "\n  ") + std::string("{\"name\": ") + jsonString(m[i].name) + ", \"latencyNs\": " +
               classes(m[i].ns[0]) + ", \"throughputNs\": " + classes(m[i].ns[1]);
        if (against)
            out += ", \"ratios\": {\"latency\": " + classes(m[i].ratio[0]) + ", \"throughput\": " + classes(m[i].ratio[1]) + "}";
        out += "}";
    }
    return out + (m.empty() ? "]}\n" : "\n]}\n");
}

// Every input once, under zdl's fault catching: a callback that faults on
// one of them is reported before any timing runs it bare.
bool tryEach(const Function &f, const std::string &path, Prepared &p, std::string &problem) {
    const std::size_t stride = p.arity + 1;
    static const CallControl host = callControl(CallSettings{});
    for (std::size_t c = 0; c < arraySize; ++c) {
        std::string fault;
        std::uint64_t result;
        if (!guardedCall(f.descriptor.callback, &p.pointers[c * stride], host, result, fault)) {
            problem = printable(f.name) + " of " + printable(path) + " faulted on input " + std::to_string(c) +
                      " of its inputs: " + fault + " (zdl check tells more)";
            return false;
        }
    }
    return true;
}

}  // namespace

int benchCommand(int argc, char **argv) {
    std::vector<std::string> positional;
    std::string against;
    bool json = false, help = false, options = true;
    Timing t;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            help = true;
        } else if (options && a == "--json") {
            json = true;
        } else if (options && a == "--short") {
            t = {3, 2, 1};
        } else if (options && (a == "--against" || a == "--runs")) {
            if (i + 1 >= argc) return usage(a + " without its value", "bench");
            const std::string value = argv[++i];
            if (a == "--against") {
                against = value;
                continue;
            }
            int n = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || p != value.data() + value.size() || n < 1 || n > 1001)
                return usage("--runs takes a whole number from 1 to 1001, not " + quote(value), "bench");
            t.runs = n;
        } else if (options && a.size() > 2 && a.compare(0, 2, "--") == 0) {
            return usage("unknown option " + printable(a), "bench");
        } else {
            positional.push_back(a);
        }
    }
    if (help) return say(benchHelp), exitOk;
    if (positional.empty()) return usage("bench takes PLUGIN", "bench");
    const std::string path = positional[0];
    Library libraries[2];
    Table tables[2];
    int status = exitOk;
    if (!loadValid(path, libraries[0], tables[0], status)) return status;
    if (!against.empty() && !loadValid(against, libraries[1], tables[1], status)) return status;

    // The functions timed, with their twins in PLUGIN2.
    std::vector<std::pair<const Function *, const Function *>> chosen;
    auto twin = [&](const Function &f) -> const Function * {
        for (const Function &g : tables[1].snapshot.functions)
            if (g.callable() && g.name == f.name && g.descriptor.argumentCount == f.descriptor.argumentCount) return &g;
        return nullptr;
    };
    if (positional.size() == 1) {
        for (const Function &f : tables[0].snapshot.functions) {
            if (!f.callable()) continue;
            const Function *g = against.empty() ? nullptr : twin(f);
            if (against.empty() || g) chosen.push_back({&f, g});
        }
        if (chosen.empty()) return error(against.empty() ? printable(path) + " has no functions"
                                                         : printable(path) + " and " + printable(against) + " share no function");
    }
    for (std::size_t i = 1; i < positional.size(); ++i) {
        const Function *f = tables[0].snapshot.find(positional[i]);
        if (!f) return error(printable(path) + " has no function " + quote(positional[i]));
        const Function *g = against.empty() ? nullptr : twin(*f);
        if (!against.empty() && !g)
            return error(printable(against) + " has no function " + quote(positional[i]) + " of " +
                         std::to_string(f->descriptor.argumentCount) + " arguments");
        chosen.push_back({f, g});
    }

    useHostDefaults();
    catchCallbackFaults();
    std::string problem;
    std::vector<Measured> report;
    for (const auto &[f, g] : chosen) {
        Measured m{f->name, {}, {}, {}};
        const std::size_t arity = f->descriptor.argumentCount;
        for (int c = 0; c < 3; ++c) {
            Prepared p(arity, classInputs(c, arity, 0x7a646c));
            if (!tryEach(*f, path, p, problem) || (g && !tryEach(*g, against, p, problem))) return error(problem);
            useHostDefaults();  // as the host has them, whatever a callback left
            for (int k = 0; k < 2; ++k) {
                std::vector<double> mine, theirs, ratios;
                for (int run = 0; run < t.runs; ++run) {
                    double ns[2] = {0, 0};
                    // In alternation, the first one every other run.
                    for (int side = 0; side < (g ? 2 : 1); ++side) {
                        const int which = g && run % 2 ? 1 - side : side;
                        FunctionCallback cb = (which ? g : f)->descriptor.callback;
                        ns[which] = k ? throughput(cb, p, t) : latency(cb, p, t);
                    }
                    mine.push_back(ns[0]);
                    if (g) {
                        theirs.push_back(ns[1]);
                        ratios.push_back(ns[1] > 0 ? ns[0] / ns[1] : 0);
                    }
                }
                m.ns[k][c] = summary(mine);
                if (g) {
                    m.other[k][c] = summary(theirs);
                    m.ratio[k][c] = summary(ratios);
                }
            }
        }
        report.push_back(std::move(m));
    }
    say(json ? jsonReport(report, !against.empty()) : textReport(report, path, against, t));
    return exitOk;
}

}  // namespace zdl
