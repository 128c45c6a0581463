#include <cmath>
#include <cstring>
#include <limits>

#include "check/dynamic/dynamic.hpp"
#include "check/dynamic/thunks/thunk.hpp"
#include "host/fpstate.hpp"
#include "host/interpose.hpp"
#include "text/numbers.hpp"

namespace zdl {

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
        s += formatNumber(args[i], false);
    }
    return s + ")";
}

double invoke(const Function &f, const double *args, FpControl *after) {
    const std::size_t n = f.descriptor.argumentCount;
    std::vector<double> values(args, args + n);
    std::vector<double *> pointers(n + 1, nullptr);
    for (std::size_t i = 0; i < n; ++i) pointers[i] = &values[i];
    // Room after the result: a callback that writes past it is caught by
    // `arguments`, and must not break the other rules' calls meanwhile.
    double result[4] = {0, 0, 0, 0};
    // A callback that changes the control registers breaks `fp-control`;
    // put back, they break no other rule's results.
    // Through the register thunk where there is one: a callback that breaks
    // the calling convention breaks `registers`, and the thunk keeps the
    // other rules' callers whole.
    interpose::Running running(f.name.c_str());
    CallWatch watch(f.position);  // timed, and a sign of life to the parent
    const FpControl control = readFpControl();
    if (thunkLayout()) {
        uintptr_t record[64];
        thunkCall(f.descriptor.callback, pointers.data(), result, record);
    } else {
        f.descriptor.callback(0, 0, 0, pointers.data(), 0, result);
    }
    if (after) *after = readFpControl();
    writeFpControl(control);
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
        0.0, -0.0, L::infinity(), -L::infinity(), L::quiet_NaN(), -L::quiet_NaN(),
        L::signaling_NaN(), L::denorm_min(), -L::denorm_min(), L::min() / 2, L::min(), -L::min(),
        L::max(), -L::max(), L::epsilon(), 1.0,
    };
    return v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace zdl
