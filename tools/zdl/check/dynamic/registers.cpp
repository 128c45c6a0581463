// registers: see thunks.
#include "check/dynamic/dynamic.hpp"

namespace zdl {

void checkRegisters(const DynamicContext &c, Verdict &verdict) {
    (void)c;
    verdict.results[ruleRegisters].skip("skipped: no thunk for this platform");
}

}  // namespace zdl
