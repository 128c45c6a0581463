#include <cmath>
#include <cstring>
#include <limits>

#include "check/dynamic/dynamic.hpp"
#include "check/dynamic/thunks/thunk.hpp"
#include "host/fpstate.hpp"
#include "host/interpose.hpp"
#include "report/escape.hpp"
#include "text/numbers.hpp"

namespace zdl {

namespace {

// The x87 registers in use (x86), counted from the tag word, then all
// marked empty. A callback returns its value through memory: whatever it
// left on the stack is its own leftover, and the next x87 push of anyone
// would find one register fewer. fnstenv masks every exception, so the
// environment goes back at once; emms empties the tags and keeps the rest.
int takeX87Stack() {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t env[7] = {};
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(env));
    const uint32_t tags = env[2] & 0xffffu;
    int used = 0;
    for (int i = 0; i < 8; ++i)
        if (((tags >> (2 * i)) & 3u) != 3u) ++used;
    if (used) __asm__ volatile("emms" : : : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return used;
#else
    return 0;
#endif
}

uint64_t splitmix(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double fromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// One random argument; the low bits of the first draw choose its kind.
double randomValue(uint64_t &state) {
    const uint64_t kind = splitmix(state);
    const uint64_t bits = splitmix(state);
    const uint64_t sign = bits & 0x8000000000000000ull, mantissa = bits & 0x000fffffffffffffull;
    switch (kind & 3) {
    case 0: return fromBits(bits);                                      // any pattern
    case 1: return fromBits(sign | ((kind & 4) ? 0x7ff0000000000000ull : 0) | mantissa);  // subnormal, NaN payload, inf
    case 2: return fromBits(sign | (uint64_t(1023 - 40 + (kind >> 8) % 81) << 52) | mantissa);  // ordinary size
    default: return specialValues()[(kind >> 8) % specialValues().size()];
    }
}

}  // namespace

std::vector<const Function *> DynamicContext::functions() const {
    std::vector<const Function *> out;
    for (const Function &f : table.snapshot.functions)
        if (f.callable()) out.push_back(&f);
    return out;
}

std::string callText(const Function &f, const double *args) {
    std::string s = f.name + "(";
    for (std::size_t i = 0; i < f.descriptor.argumentCount; ++i) {
        if (i) s += ", ";
        if (i == 8 && f.descriptor.argumentCount > 10) {
            s += "...";
            break;
        }
        // A NaN other than the default one with its sign and payload,
        // as --hex writes it and call reads it back.
        s += formatNumber(args[i], std::isnan(args[i]) && !sameBits(args[i], std::numeric_limits<double>::quiet_NaN()));
    }
    return s + ")";
}

void callCallback(const Function &f, double *const *pointers, double *result, CallTrace &trace) {
    // Calls counted by `imports` are the callback's.
    interpose::Running running(f.name.c_str());
    const FpControl control = readFpControl();
    trace.thunk = thunkLayout() != nullptr;
    if (trace.thunk)
        thunkCall(f.descriptor.callback, pointers, result, trace.record);
    else
        f.descriptor.callback(0, 0, 0, pointers, 0, result);
    trace.x87Left = takeX87Stack();
    trace.after = readFpControl();
    writeFpControl(control);
}

double invoke(const Function &f, const double *args, CallTrace *trace, uint64_t sentinel) {
    const std::size_t n = f.descriptor.argumentCount;
    std::vector<double> values(args, args + n);
    std::vector<double *> pointers(n + 1, nullptr);
    for (std::size_t i = 0; i < n; ++i) pointers[i] = &values[i];
    // Room after the result: a callback that writes past it is caught by
    // `arguments`, and must not break the other rules' calls meanwhile.
    double result[4] = {fromBits(sentinel), 0, 0, 0};
    CallTrace local;
    callCallback(f, pointers.data(), result, trace ? *trace : local);
    return result[0];
}

std::vector<std::vector<double>> sampleArguments(const Function &f) {
    static const double values[] = {1.5, -2.25, 0.1, 37, 212, -40, 1e10, 3, 4, -7.75, 1e-5, 0.5};
    const std::size_t n = f.descriptor.argumentCount;
    std::vector<std::vector<double>> out;
    for (std::size_t k = 0; k < 12; ++k) {
        std::vector<double> args(n);
        for (std::size_t i = 0; i < n; ++i) args[i] = values[(k + 5 * i) % 12];
        out.push_back(args);
        if (n == 0) break;
    }
    return out;
}

const std::vector<double> &specialValues() {
    using L = std::numeric_limits<double>;
    static const std::vector<double> v = {
        0.0, -0.0, L::infinity(), -L::infinity(),
        L::quiet_NaN(), -L::quiet_NaN(), fromBits(0x7ff8000000000123ull), fromBits(0xfffc0000000abcdeull),
        L::signaling_NaN(), fromBits(0x7ff0000000000001ull), fromBits(0xfff7ffffffffffffull),
        L::denorm_min(), -L::denorm_min(), fromBits(0x000fffffffffffffull), L::min() / 2,
        L::min(), -L::min(), L::max(), -L::max(), L::epsilon(), 1.0,
    };
    return v;
}

std::vector<std::vector<double>> specialArguments(const Function &f) {
    const std::vector<double> &special = specialValues();
    const std::size_t n = f.descriptor.argumentCount;
    std::vector<std::vector<double>> out;
    if (n == 2) {
        for (double a : special)
            for (double b : special) out.push_back({a, b});
        return out;
    }
    for (std::size_t at = 0; at < n && at < 64; ++at)
        for (double a : special) {
            std::vector<double> args(n, 1.0);
            args[at] = a;
            out.push_back(std::move(args));
        }
    return out;
}

Inputs ruleInputs(const DynamicContext &c, const Function &f) {
    Inputs in;
    in.args = sampleArguments(f);
    in.ordinary = in.args.size();
    if (!c.specialInputs) return in;
    for (std::vector<double> &a : specialArguments(f)) in.args.push_back(std::move(a));
    in.special = in.args.size() - in.ordinary;
    const std::size_t n = f.descriptor.argumentCount;
    if (n == 0) return in;
    uint64_t state = inputSeed ^ (uint64_t(f.position) << 40);
    for (std::size_t k = 0; k < randomCalls; ++k) {
        std::vector<double> args(n);
        for (double &a : args) a = randomValue(state);
        in.args.push_back(std::move(args));
    }
    in.random = randomCalls;
    return in;
}

std::string coverageText(const DynamicContext &c, std::size_t calls, std::size_t functions) {
    const std::string head = std::to_string(calls) + " calls of " + std::to_string(functions) +
                             (functions == 1 ? " function" : " functions");
    if (!c.specialInputs) return head + " on ordinary inputs only (special-values fails)";
    return head + " on ordinary, special and " + std::to_string(randomCalls) + " random inputs each (seed " +
           hexNumber(inputSeed) + ")";
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace zdl
