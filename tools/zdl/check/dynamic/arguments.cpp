// arguments: a callback reads its argumentCount arguments and writes its
// result, nothing else. The array of pointers ends where a page without
// access begins, the values sit on read-only pages (the array too), and the
// result is the last double before another such page: reading one pointer
// too many, writing an argument or writing past the result faults, and the
// sandbox reports the call. The result's page is filled with a pattern that
// must be intact afterwards, but for the result itself.
#include <cstring>

#include "check/dynamic/dynamic.hpp"
#include "check/dynamic/thunks/thunk.hpp"
#include "host/pages.hpp"

namespace zdl {

void checkArguments(const DynamicContext &c, Verdict &verdict) {
    for (const Function *f : c.functions()) {
        const std::size_t n = f->descriptor.argumentCount;
        for (const std::vector<double> &args : sampleArguments(*f)) {
            GuardedBytes values(n * sizeof(double) + 1);
            GuardedBytes pointers(n * sizeof(double *));
            GuardedBytes result(sizeof(double));
            if (!values.ok() || !pointers.ok() || !result.ok()) {
                verdict.results[ruleArguments].skip("not run: no memory for guarded pages");
                return;
            }
            auto *v = reinterpret_cast<double *>(values.pageStart());
            if (n) std::memcpy(v, args.data(), n * sizeof(double));
            auto **p = reinterpret_cast<double **>(pointers.data());
            for (std::size_t i = 0; i < n; ++i) p[i] = v + i;
            values.makeReadOnly();
            pointers.makeReadOnly();
            std::memset(result.pageStart(), 0xa5, result.pageBytes());
            auto *r = reinterpret_cast<double *>(result.data());
            c.at(ruleArguments, callText(*f, args.data()) + " with guarded arguments and result");
            interpose::Running running(f->name.c_str());
            const FpControl control = readFpControl();
            if (thunkLayout()) {
                uintptr_t record[64];
                thunkCall(f->descriptor.callback, p, r, record);
            } else {
                f->descriptor.callback(0, 0, 0, p, 0, r);
            }
            writeFpControl(control);
            for (std::size_t i = 0; i + sizeof(double) < result.pageBytes(); ++i)
                if (result.pageStart()[i] != 0xa5) {
                    verdict.fail(ruleArguments, callText(*f, args.data()) + ": wrote " +
                                                    std::to_string(result.pageBytes() - sizeof(double) - i) +
                                                    " bytes before its result");
                    break;
                }
        }
    }
    verdict.results[ruleArguments].hold();
}

}  // namespace zdl
