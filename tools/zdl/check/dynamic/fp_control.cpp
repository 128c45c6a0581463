// fp-control: every callback leaves the floating-point control registers as
// it found them (x87 control word and MXCSR on x86, FPCR on arm64: rounding,
// precision, exception masks, flush-to-zero), in each of the four rounding
// modes. The sticky status flags are not control and may change.
#include <cfenv>

#include "check/dynamic/dynamic.hpp"
#include "host/fpstate.hpp"

namespace zdl {

void checkFpControl(const DynamicContext &c, Verdict &verdict) {
    for (const RoundingMode &mode : roundingModes) {
        for (const Function *f : c.functions()) {
            c.at(ruleFpControl, f->name + " rounding " + mode.name);
            for (const std::vector<double> &args : sampleArguments(*f)) {
                useHostDefaults();
                std::fesetround(mode.fe);
                const FpControl before = readFpControl();
                FpControl after;
                invoke(*f, args.data(), &after);
                if (!(before == after)) {
                    verdict.fail(ruleFpControl, callText(*f, args.data()) + " rounding " + mode.name +
                                                    ": " + describeChange(before, after));
                    break;
                }
            }
        }
    }
    useHostDefaults();
    verdict.results[ruleFpControl].hold();
}

}  // namespace zdl
