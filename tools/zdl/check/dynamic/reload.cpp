// reload: a host may load and unload a plug-in many times. Each of 100
// rounds opens the library anew, reads its table, calls every function and
// unloads it; the results must be those of the first round, and the process
// must hold no more file descriptors (Linux) or handles (Windows) after the
// rounds than before.
#include "check/dynamic/dynamic.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dirent.h>
#endif

namespace zdl {

namespace {

long handlesInUse() {
#if defined(_WIN32)
    DWORD n = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &n) ? long(n) : -1;
#else
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    long n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
#endif
}

}  // namespace

void checkReload(const DynamicContext &c, Verdict &verdict) {
    // The calls of each round, by position and name; the first round's
    // results are the ones to keep.
    struct Expected {
        int position;
        std::string name;
        std::vector<double> args;
        double result;
    };
    std::vector<Expected> expected;
    for (const Function *f : c.functions()) expected.push_back({f->position, f->name, sampleArguments(*f).front(), 0});
    // zdl's own hold on the library goes first, so that each round loads
    // and unloads the image for real.
    c.library.close();
    const long before = handlesInUse();
    for (int round = 1; round <= 100; ++round) {
        c.at(ruleReload, "load, call and unload, round " + std::to_string(round));
        Library again;
        std::string why;
        if (!again.open(c.path, why)) {
            verdict.fail(ruleReload, "round " + std::to_string(round) + ": " + why);
            break;
        }
        Table t = readTable(again.entry());
        for (Expected &e : expected) {
            const Function *f = nullptr;
            for (const Function &g : t.snapshot.functions)
                if (g.position == e.position) f = &g;
            if (f == nullptr || !f->callable() || f->name != e.name) {
                verdict.fail(ruleReload, "round " + std::to_string(round) + ": " + e.name + " is gone or moved");
                break;
            }
            double got = invoke(*f, e.args.data());
            if (round == 1) {
                e.result = got;
            } else if (!sameBits(got, e.result)) {
                verdict.fail(ruleReload, "round " + std::to_string(round) + ": " + callText(*f, e.args.data()) +
                                             " gives another result");
                break;
            }
        }
        again.close();
        if (verdict.results[ruleReload].failures) break;
    }
    const long after = handlesInUse();
    if (before >= 0 && after > before)
        verdict.fail(ruleReload, std::to_string(after - before) + " more handles open after 100 rounds");
    verdict.results[ruleReload].hold();
}

}  // namespace zdl
