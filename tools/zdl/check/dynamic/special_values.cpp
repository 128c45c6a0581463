// special-values: every callback survives the values a host passes on
// without looking: ±0, ±inf, quiet and signalling NaNs, subnormals, the
// smallest normal and the largest finite values. A fault here ends the
// sandbox's child and is reported with the call; the results themselves are
// the plug-in's business.
#include "check/dynamic/dynamic.hpp"

namespace zdl {

void checkSpecialValues(const DynamicContext &c, Verdict &verdict) {
    const std::vector<double> &special = specialValues();
    for (const Function *f : c.functions()) {
        const std::size_t n = f->descriptor.argumentCount;
        if (n == 0) continue;
        std::vector<double> args(n, 1.0);
        // Each special value in each position, the others 1; with two
        // arguments, every pair.
        for (std::size_t at = 0; at < n && at < 64; ++at) {
            for (double a : special) {
                if (n == 2) {
                    for (double b : special) {
                        args[0] = a;
                        args[1] = b;
                        c.at(ruleSpecialValues, callText(*f, args.data()));
                        invoke(*f, args.data());
                    }
                    continue;
                }
                std::fill(args.begin(), args.end(), 1.0);
                args[at] = a;
                c.at(ruleSpecialValues, callText(*f, args.data()));
                invoke(*f, args.data());
            }
            if (n == 2) break;
        }
    }
    verdict.results[ruleSpecialValues].hold();
}

}  // namespace zdl
