// special-values: every callback survives the values a host passes on
// without looking: ±0, ±inf, quiet and signalling NaNs with payloads,
// subnormals, the smallest normal and the largest finite values (each in
// each position; every pair for two arguments), and the random inputs of
// the rules after it. A fault, a hang or an exit here ends the sandbox's
// child and is reported with the call; the results themselves are the
// plug-in's business.
//
// It runs before the other rules that call, in memory that forgives what
// they judge: spare argument pointers after the last, writable copies of
// the values, room after the result, the registers and the floating-point
// control put back. So a callback that, on a NaN, reads past its arguments,
// writes one, clobbers a register or sets flush-to-zero survives here, and
// the rule it breaks reports it on the same input; one that dies here is
// this rule's, and the rules after it then keep to ordinary inputs.
#include "check/dynamic/dynamic.hpp"

namespace zdl {

void checkSpecialValues(const DynamicContext &c, Verdict &verdict) {
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        const std::size_t n = f->descriptor.argumentCount;
        const Inputs inputs = ruleInputs(c, *f);
        for (std::size_t k = inputs.ordinary; k < inputs.args.size(); ++k) {
            const std::vector<double> &args = inputs.args[k];
            std::vector<double> values(args);
            values.resize(n + 8, 1.0);
            std::vector<double *> pointers(n + 8);
            for (std::size_t i = 0; i < n + 8; ++i) pointers[i] = &values[i];
            double result[8] = {};
            c.at(ruleSpecialValues, callText(*f, args.data()));
            CallTrace trace;
            callCallback(*f, pointers.data(), result, trace);
            ++calls;
        }
    }
    verdict.results[ruleSpecialValues].hold(coverageText(c, calls, functions.size()));
}

}  // namespace zdl
