// deterministic: the same bits for the same arguments, whether a call is
// repeated, interleaved with calls of the other functions or made from 8
// threads at once, on every input the rules send. A routine that keeps state
// between calls breaks it.
#include <algorithm>
#include <atomic>
#include <thread>

#include "check/dynamic/dynamic.hpp"
#include "host/fpstate.hpp"

namespace zdl {

namespace {

struct Case {
    const Function *f;
    std::vector<double> args;
    uint64_t expected;
};

}  // namespace

void checkDeterministic(const DynamicContext &c, Verdict &verdict) {
    std::vector<Case> cases;
    std::size_t calls = 0;
    const std::vector<const Function *> functions = c.functions();
    for (const Function *f : functions) {
        c.at(ruleDeterministic, f->name + " called twice in a row");
        for (std::vector<double> &args : ruleInputs(c, *f).args) {
            const uint64_t first = invokeBits(*f, args.data());
            const uint64_t again = invokeBits(*f, args.data());
            calls += 2;
            if (first != again) {
                verdict.fail(ruleDeterministic, callText(*f, args.data()) + ": a different result when repeated");
                break;
            }
            cases.push_back({f, std::move(args), first});
        }
    }
    // Interleaved: every case, functions taking turns, backwards.
    c.at(ruleDeterministic, "every function, taking turns");
    for (std::size_t i = cases.size(); i-- > 0;) {
        const Case &k = cases[i];
        ++calls;
        if (invokeBits(*k.f, k.args.data()) != k.expected) {
            verdict.fail(ruleDeterministic,
                         callText(*k.f, k.args.data()) + ": a different result between calls of other functions");
            break;
        }
    }
    c.at(ruleDeterministic, "every function, from 8 threads at once");
    std::atomic<int> wrong{-1};
    std::vector<std::thread> threads;
    // About 4000 calls a thread, at least one round of every case.
    const std::size_t rounds = cases.empty() ? 0 : std::max<std::size_t>(1, 4000 / cases.size());
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            useHostDefaults();
            for (std::size_t round = 0; round < rounds; ++round)
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case &k = cases[(i + t * 7) % cases.size()];
                    if (invokeBits(*k.f, k.args.data()) != k.expected) {
                        int none = -1;
                        wrong.compare_exchange_strong(none, int((i + t * 7) % cases.size()));
                        return;
                    }
                }
        });
    for (std::thread &t : threads) t.join();
    calls += 8 * rounds * cases.size();
    if (wrong.load() >= 0) {
        const Case &k = cases[wrong.load()];
        verdict.fail(ruleDeterministic, callText(*k.f, k.args.data()) + ": a different result on 8 threads");
    }
    verdict.results[ruleDeterministic].hold(coverageText(c, calls, functions.size()));
}

}  // namespace zdl
