// executable: a callback the host would jump to lies in the code of the
// plug-in's own image. Nothing is called: the loader's records are read.
#include "check/dynamic/dynamic.hpp"
#include "report/escape.hpp"

namespace zdl {

void checkExecutable(const Library &library, const Snapshot &table, Verdict &verdict) {
    for (const Function &f : table.functions) {
        if (!f.descriptorRead || f.descriptor.callback == nullptr) continue;
        const void *at = reinterpret_cast<const void *>(f.descriptor.callback);
        std::string why;
        if (!library.isOwnCode(at, why))
            verdict.fail(ruleExecutable, f.describe() + ": the callback at " + hexAddress(at) + " is " + why);
    }
    verdict.results[ruleExecutable].hold();
}

}  // namespace zdl
