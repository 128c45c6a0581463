// executable: a callback the host would jump to lies in the code of the
// plug-in's own image. Nothing is called: the loader's records are read.
//
// in-image: every pointer of the table (the entries, the descriptors, the
// names, the label lists and labels, the type-code lists) points into the
// plug-in's own image, as the host keeps them and frees nothing: a record on
// GetZDLFunctions' stack is gone once it returns, one on the heap was
// allocated. The slots' array itself is not among them.
#include "check/dynamic/dynamic.hpp"
#include "host/memory.hpp"
#include "report/escape.hpp"

namespace zdl {

void checkInImage(const Library &library, const Snapshot &table, Verdict &verdict) {
    for (const Function &f : table.functions) {
        std::vector<std::pair<std::string, const void *>> pointers = {{"the entry", f.entryAddress}};
        if (f.entryRead) {
            pointers.push_back({"the entry's name", f.entry.name});
            pointers.push_back({"the descriptor", f.entry.descriptor});
        }
        if (f.descriptorRead) {
            pointers.push_back({"the descriptor's name", f.descriptor.name});
            pointers.push_back({"the label list", f.descriptor.labels});
            pointers.push_back({"the type-code list", f.descriptor.typeCodes});
        }
        for (std::size_t i = 0; i < f.labelAddresses.size(); ++i)
            pointers.push_back({"label " + std::to_string(i + 1), f.labelAddresses[i]});
        for (const auto &[what, at] : pointers) {
            std::string why;
            unsigned char byte;
            // Null and unreadable pointers are the other rules' findings.
            if (at == nullptr || !safeRead(at, &byte, 1) || library.isInImage(at, why)) continue;
            // Within a few MiB of this thread's stack pointer: the stack
            // GetZDLFunctions ran on, reused since it returned.
            const auto here = reinterpret_cast<uintptr_t>(&byte), there = reinterpret_cast<uintptr_t>(at);
            if ((there > here ? there - here : here - there) < (uintptr_t(8) << 20))
                why = "on the stack GetZDLFunctions ran on, which the host reuses once it returns";
            verdict.fail(ruleInImage, f.describe() + ": " + what + " at " + hexAddress(at) + " is " + why);
        }
    }
    verdict.results[ruleInImage].hold();
}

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
