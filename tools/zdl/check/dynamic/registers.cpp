// registers: every callback returns with the stack pointer where the
// convention wants it (on 32-bit x86, cdecl: the caller pops the arguments)
// and the registers the caller keeps unchanged. A thunk per platform
// (thunks/) loads a pattern into each of them and reads them back.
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
    for (const Function *f : c.functions()) {
        for (const std::vector<double> &args : sampleArguments(*f)) {
            const std::size_t n = f->descriptor.argumentCount;
            std::vector<double> values(args);
            std::vector<double *> pointers(n + 1, nullptr);
            for (std::size_t i = 0; i < n; ++i) pointers[i] = &values[i];
            double result[4] = {0, 0, 0, 0};
            uintptr_t record[64] = {};
            c.at(ruleRegisters, callText(*f, args.data()) + " through the register thunk");
            interpose::Running running(f->name.c_str());
            const FpControl control = readFpControl();
            thunkCall(f->descriptor.callback, pointers.data(), result, record);
            writeFpControl(control);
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
    verdict.results[ruleRegisters].hold();
}

}  // namespace zdl
