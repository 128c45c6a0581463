// Differential fuzzer: raw bytes become argument bit patterns, every routine
// is called through the table as the host calls it, and each result is
// compared with the arbitrary-precision model. Any difference, and any change
// to the floating-point control state, aborts.
//
// Input: records of 17 bytes, each one case for all seven routines:
//   byte 0      the rounding mode (its low two bits index roundingModes);
//   bytes 1-8   x, the bit pattern of a double, little-endian;
//   bytes 9-16  y, likewise (read by the two-argument routines only).
// A short last record is padded with zero bytes. Every bit pattern is a
// double, so NaNs, infinities and subnormals all come as they are.
//
// The argument array holds exactly `argumentCount` pointers and each value is
// its own object, so that AddressSanitizer sees a routine reading past what
// the host handed over.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/model.hpp"
#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace {

using namespace tamberlo::test;

constexpr std::size_t recordSize = 17;

const FunctionDescriptor *descriptors[std::size(functions)];

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fuzz_functions: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

uint64_t load64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

double callThroughTable(const FunctionDescriptor *d, double x, double y) {
    double result = 0;
    if (d->argumentCount == 1) {
        double *args[1] = {&x};
        d->callback(0, 0, 0, args, 0, &result);
    } else {
        double *args[2] = {&x, &y};
        d->callback(0, 0, 0, args, 0, &result);
    }
    return result;
}

void check(const FnInfo &f, const RoundingMode &mode, double x, double y) {
    const FunctionDescriptor *d = descriptors[static_cast<int>(f.fn)];
    const double want = model(f.fn, x, y, mode.fe);
    double got;
    FpControl before, after;
    {
        ScopedRounding scope(mode.fe);
        before = readControl();
        got = callThroughTable(d, x, y);
        after = readControl();
    }
    if (!sameResult(got, want)) {
        std::fprintf(stderr,
                     "%s(%a, %a) under %s = %a (0x%016llx), model %a (0x%016llx)\n"
                     "    x 0x%016llx, y 0x%016llx\n",
                     f.name, x, y, mode.name, got, static_cast<unsigned long long>(bits(got)),
                     want, static_cast<unsigned long long>(bits(want)),
                     static_cast<unsigned long long>(bits(x)),
                     static_cast<unsigned long long>(bits(y)));
        fail("result differs from the model");
    }
    if (after != before) {
        std::fprintf(stderr, "%s(%a, %a) under %s: %s became %s\n", f.name, x, y, mode.name,
                     describe(before).c_str(), describe(after).c_str());
        fail("routine changed the floating-point control state");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    useHostDefaults();
    Plugin &p = plugin();
    if (!p.loaded()) fail(p.error().c_str());
    for (const FnInfo &f : functions) {
        const FunctionDescriptor *d = p.find(f.name);
        if (!d || d->argumentCount != f.arity) fail("table lacks a function or its arity is wrong");
        descriptors[static_cast<int>(f.fn)] = d;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += recordSize) {
        uint8_t record[recordSize] = {};
        std::memcpy(record, data + at, size - at < recordSize ? size - at : recordSize);
        const RoundingMode &mode = roundingModes[record[0] & 3];
        const double x = std::bit_cast<double>(load64(record + 1));
        const double y = std::bit_cast<double>(load64(record + 9));
        for (const FnInfo &f : functions) check(f, mode, x, y);
    }
    return 0;
}
