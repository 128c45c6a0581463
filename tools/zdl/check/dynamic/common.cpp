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

// Bits go into doubles by memcpy only: on 32-bit x86 a double that passes
// through the x87 (a return value, or any copy where zdl computes on the
// x87) comes out of a signalling NaN quiet.
void putBits(double *to, uint64_t bits) { std::memcpy(to, &bits, sizeof bits); }

uint64_t bitsOf(const double *from) {
    uint64_t bits;
    std::memcpy(&bits, from, sizeof bits);
    return bits;
}

constexpr uint64_t specialBits[] = {
    0x0000000000000000ull, 0x8000000000000000ull,  // ±0
    0x7ff0000000000000ull, 0xfff0000000000000ull,  // ±inf
    0x7ff8000000000000ull, 0xfff8000000000000ull,  // quiet NaNs: the default, its negative
    0x7ff8000000000123ull, 0xfffc0000000abcdeull,  // quiet NaNs with payloads
    0x7ff4000000000000ull, 0x7ff0000000000001ull,  // signalling NaNs
    0xfff7ffffffffffffull,                         // a negative signalling NaN, every payload bit
    0x0000000000000001ull, 0x8000000000000001ull,  // ±the smallest subnormal
    0x000fffffffffffffull, 0x0008000000000000ull,  // the largest subnormal, half the smallest normal
    0x0010000000000000ull, 0x8010000000000000ull,  // ±the smallest normal
    0x7fefffffffffffffull, 0xffefffffffffffffull,  // ±the largest finite
    0x3cb0000000000000ull, 0x3ff0000000000000ull,  // epsilon, 1
};
constexpr std::size_t specialCount = sizeof specialBits / sizeof specialBits[0];

// One random argument's bits; the low bits of the first draw choose its kind.
uint64_t randomBits(uint64_t &state) {
    const uint64_t kind = splitmix(state);
    const uint64_t bits = splitmix(state);
    const uint64_t sign = bits & 0x8000000000000000ull, mantissa = bits & 0x000fffffffffffffull;
    switch (kind & 3) {
    case 0: return bits;                                                                 // any pattern
    case 1: return sign | ((kind & 4) ? 0x7ff0000000000000ull : 0) | mantissa;           // subnormal, NaN, inf
    case 2: return sign | (uint64_t(1023 - 40 + (kind >> 8) % 81) << 52) | mantissa;     // ordinary size
    default: return specialBits[(kind >> 8) % specialCount];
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
        // A NaN other than the default one with its sign and payload, as
        // --hex writes it and call reads it back; from its bits, which a
        // double passed on the x87 would not keep.
        const uint64_t bits = bitsOf(&args[i]);
        if ((bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (bits & 0x000fffffffffffffull) &&
            !isDefaultNaN(&args[i]))
            s += std::string(bits >> 63 ? "-" : "") + "nan(" + hexNumber(bits & 0x000fffffffffffffull) + ")";
        else
            s += formatNumber(args[i], false);
    }
    return s + ")";
}

void callCallback(const Function &f, double *const *pointers, double *result, CallTrace &trace) {
    // Calls counted by `imports` are the callback's.
    interpose::Running running(f.name.c_str());
    CallWatch watch(f.position);  // timed, and a sign of life to the parent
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

uint64_t invokeBits(const Function &f, const double *args, CallTrace *trace, uint64_t sentinel) {
    const std::size_t n = f.descriptor.argumentCount;
    std::vector<double> values(args, args + n);
    std::vector<double *> pointers(n + 1, nullptr);
    for (std::size_t i = 0; i < n; ++i) pointers[i] = &values[i];
    // Room after the result: a callback that writes past it is caught by
    // `arguments`, and must not break the other rules' calls meanwhile.
    double result[4] = {0, 0, 0, 0};
    putBits(result, sentinel);
    CallTrace local;
    callCallback(f, pointers.data(), result, trace ? *trace : local);
    return bitsOf(result);
}

double invoke(const Function &f, const double *args, CallTrace *trace, uint64_t sentinel) {
    const uint64_t bits = invokeBits(f, args, trace, sentinel);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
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
    static const std::vector<double> v = [] {
        std::vector<double> out(specialCount);
        for (std::size_t i = 0; i < specialCount; ++i) putBits(&out[i], specialBits[i]);
        return out;
    }();
    return v;
}

std::vector<std::vector<double>> specialArguments(const Function &f) {
    const std::size_t n = f.descriptor.argumentCount;
    std::vector<std::vector<double>> out;
    if (n == 2) {
        for (uint64_t a : specialBits)
            for (uint64_t b : specialBits) {
                std::vector<double> args(2);
                putBits(&args[0], a);
                putBits(&args[1], b);
                out.push_back(std::move(args));
            }
        return out;
    }
    for (std::size_t at = 0; at < n && at < 64; ++at)
        for (uint64_t a : specialBits) {
            std::vector<double> args(n, 1.0);
            putBits(&args[at], a);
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
        for (double &a : args) putBits(&a, randomBits(state));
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

bool isDefaultNaN(const double *d) { return bitsOf(d) == 0x7ff8000000000000ull; }

}  // namespace zdl
