// registers: every callback returns with the stack pointer where the
// convention wants it (on 32-bit x86, cdecl: the caller pops the arguments)
// and the registers the caller keeps unchanged, on every input the rules
// send. A thunk per platform (thunks/) loads a pattern into each of them and
// reads them back.
#include "check/dynamic/dynamic.hpp"
#include "check/dynamic/thunks/thunk.hpp"
#include "report/escape.hpp"

namespace zdl {

void checkRegisters(const DynamicContext &c, Verdict &verdict) {
    const ThunkLayout *layout = thunkLayout();
    if (layout == nullptr) {
        verdict.results[ruleRegisters].skip("skipped: no thunk for this platform");
        return;
    }
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        c.at(ruleRegisters, f->name + " on every input, through the register thunk");
        for (const std::vector<double> &args : ruleInputs(c, *f).args) {
            CallTrace trace;
            invoke(*f, args.data(), &trace);
            ++calls;
            const uintptr_t *record = trace.record;
            std::string changed;
            for (std::size_t i = 0; i < layout->count; ++i)
                if (record[i] != static_cast<uintptr_t>(thunkPattern(i)))
                    changed += (changed.empty() ? "" : ", ") + std::string(layout->names[i]);
            if (!changed.empty()) {
                verdict.fail(ruleRegisters, callText(*f, args.data()) + ": changed " + changed);
                break;
            }
            if (record[layout->spAfter] != record[layout->spBefore]) {
                const long long moved = static_cast<long long>(record[layout->spAfter]) -
                                        static_cast<long long>(record[layout->spBefore]);
                verdict.fail(ruleRegisters, callText(*f, args.data()) + ": the stack pointer moved by " +
                                                std::to_string(moved) + " bytes" +
                                                (moved == 24 && sizeof(void *) == 4
                                                     ? " (the callback pops its arguments: stdcall, not cdecl)"
                                                     : ""));
                break;
            }
        }
    }
    verdict.results[ruleRegisters].hold(coverageText(c, calls, functions.size()));
}

}  // namespace zdl
