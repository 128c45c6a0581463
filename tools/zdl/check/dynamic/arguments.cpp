// arguments: a callback reads its argumentCount arguments and writes its
// result, nothing else, on every input the rules send. The array of
// pointers ends where a page without access begins, the values sit on
// read-only pages (the array too), and the result is the last double before
// another such page: reading one pointer too many, writing an argument or
// writing past the result faults, and the sandbox reports the call. The
// result's page is filled with a pattern that must be intact afterwards, but
// for the result itself.
//
// result-written: the result is written whole. Each input is called twice,
// the result prefilled with two sentinels that differ in every byte: a byte
// that keeps its sentinel both times was never written.
#include <cstring>

#include "check/dynamic/dynamic.hpp"
#include "host/pages.hpp"

namespace zdl {

void checkArguments(const DynamicContext &c, Verdict &verdict) {
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        const std::size_t n = f->descriptor.argumentCount;
        GuardedBytes values(n * sizeof(double) + 1);
        GuardedBytes pointers(n * sizeof(double *));
        GuardedBytes result(sizeof(double));
        if (!values.ok() || !pointers.ok() || !result.ok()) {
            verdict.results[ruleArguments].skip("not run: no memory for guarded pages");
            return;
        }
        auto *v = reinterpret_cast<double *>(values.pageStart());
        auto **p = reinterpret_cast<double **>(pointers.data());
        for (std::size_t i = 0; i < n; ++i) p[i] = v + i;
        pointers.makeReadOnly();
        auto *r = reinterpret_cast<double *>(result.data());
        c.at(ruleArguments, f->name + " on every input, with guarded arguments and result");
        for (const std::vector<double> &args : ruleInputs(c, *f).args) {
            values.makeWritable();
            if (n) std::memcpy(v, args.data(), n * sizeof(double));
            values.makeReadOnly();
            std::memset(result.pageStart(), 0xa5, result.pageBytes());
            c.at(ruleArguments, callText(*f, args.data()) + " with guarded arguments and result");
            CallTrace trace;
            callCallback(*f, p, r, trace);
            ++calls;
            for (std::size_t i = 0; i + sizeof(double) < result.pageBytes(); ++i)
                if (result.pageStart()[i] != 0xa5) {
                    verdict.fail(ruleArguments, callText(*f, args.data()) + ": wrote " +
                                                    std::to_string(result.pageBytes() - sizeof(double) - i) +
                                                    " bytes before its result");
                    break;
                }
            if (verdict.results[ruleArguments].failures) break;
        }
    }
    verdict.results[ruleArguments].hold(coverageText(c, calls, functions.size()));
}

void checkResultWritten(const DynamicContext &c, Verdict &verdict) {
    // Signalling NaNs of two payloads: no byte in common.
    constexpr uint64_t first = 0x7ff1a5a5a5a5a5a5ull, second = 0xfff25a5a5a5a5a5aull;
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        c.at(ruleResultWritten, f->name + " on every input, its result prefilled");
        for (const std::vector<double> &args : ruleInputs(c, *f).args) {
            const uint64_t a = invokeBits(*f, args.data(), nullptr, first);
            const uint64_t b = invokeBits(*f, args.data(), nullptr, second);
            calls += 2;
            unsigned char x[8], y[8], s[8], t[8];
            std::memcpy(x, &a, 8);
            std::memcpy(y, &b, 8);
            std::memcpy(s, &first, 8);
            std::memcpy(t, &second, 8);
            int kept = 0;
            for (int i = 0; i < 8; ++i) kept += x[i] == s[i] && y[i] == t[i];
            if (kept == 0) continue;
            verdict.fail(ruleResultWritten,
                         callText(*f, args.data()) +
                             (kept == 8 ? std::string(": left the result unwritten")
                                        : ": wrote " + std::to_string(8 - kept) + " of the result's 8 bytes"));
            break;
        }
    }
    verdict.results[ruleResultWritten].hold(coverageText(c, calls, functions.size()));
}

}  // namespace zdl
