// fp-control: every callback leaves the floating-point control registers as
// it found them (x87 control word and MXCSR on x86, FPCR on arm64: rounding,
// precision, exception masks, flush-to-zero), in each of the four rounding
// modes, on every input the rules send (ordinary, special, random). The
// sticky status flags are not control and may change.
#include <cfenv>

#include "check/dynamic/dynamic.hpp"
#include "host/fpstate.hpp"

namespace zdl {

void checkFpControl(const DynamicContext &c, Verdict &verdict) {
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        const Inputs inputs = ruleInputs(c, *f);
        for (const RoundingMode &mode : roundingModes) {
            c.at(ruleFpControl, f->name + " rounding " + mode.name);
            for (const std::vector<double> &args : inputs.args) {
                useHostDefaults();
                std::fesetround(mode.fe);
                const FpControl before = readFpControl();
                CallTrace trace;
                invoke(*f, args.data(), &trace);
                ++calls;
                if (!(before == trace.after)) {
                    verdict.fail(ruleFpControl, callText(*f, args.data()) + " rounding " + mode.name + ": " +
                                                    describeChange(before, trace.after));
                    break;
                }
            }
            if (verdict.results[ruleFpControl].failures) break;
        }
    }
    useHostDefaults();
    verdict.results[ruleFpControl].hold(coverageText(c, calls, functions.size()));
}

// x87-stack: every callback returns with the x87 register stack as empty
// as it found it (a callback of this interface returns through memory, on
// 32-bit x86 too): a register left pushed takes one from every later x87
// computation of the host's thread, and the eighth overflows.
void checkX87Stack(const DynamicContext &c, Verdict &verdict) {
#if defined(__i386__) || defined(__x86_64__)
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        c.at(ruleX87Stack, f->name + " on every input");
        for (const std::vector<double> &args : ruleInputs(c, *f).args) {
            CallTrace trace;
            invoke(*f, args.data(), &trace);
            ++calls;
            if (trace.x87Left) {
                verdict.fail(ruleX87Stack, callText(*f, args.data()) + ": left " + std::to_string(trace.x87Left) +
                                               " x87 register" + (trace.x87Left == 1 ? "" : "s") + " in use");
                break;
            }
        }
    }
    verdict.results[ruleX87Stack].hold(coverageText(c, calls, functions.size()));
#else
    (void)c;
    verdict.results[ruleX87Stack].skip("skipped: no x87 on this platform");
#endif
}

}  // namespace zdl
