#include "check/run.hpp"

#include "sandbox/sandbox.hpp"

namespace zdl {

namespace {

void take(const ChildReport &child, Verdict &verdict) {
    for (const auto &[rule, result] : child.results)
        if (rule >= 0 && rule < ruleTotal) verdict.results[rule] = result;
}

// The child's death, as an error about loading, or as the failure of the
// rule it was running.
std::string deathText(const ChildReport &child) {
    if (child.end == ChildReport::End::hung) return child.death;
    if (child.death.rfind("exit status ", 0) == 0) return "ended the process with " + child.death;
    return "died of " + child.death;
}

}  // namespace

bool runCheck(const std::string &path, double stepSeconds, Verdict &verdict, std::string &error) {
    SandboxOptions options;
    options.mode = SandboxMode::check;
    options.stepSeconds = stepSeconds;
    for (;;) {
        ChildReport child = runSandboxed(path, options);
        if (child.end == ChildReport::End::failedToStart) {
            error = child.error;
            return false;
        }
        if (child.errored) {
            error = child.error;
            return false;
        }
        take(child, verdict);
        if (child.end == ChildReport::End::finished) return true;
        if (child.lastRule < 0 || !child.sawAt) {
            error = path + ": not a loadable library (the system's loader " + deathText(child) + ")";
            return false;
        }
        const Rule at = Rule(child.lastRule);
        verdict.results[at] = RuleResult{};
        verdict.fail(at, child.lastContext + ": " + deathText(child));
        if (at == ruleEntryRuns) {
            // Without a table there is nothing to judge.
            for (int r = ruleEntryRuns + 1; r < ruleTotal; ++r)
                verdict.results[r].skip("not judged: GetZDLFunctions did not return");
            return true;
        }
        if (at + 1 >= ruleTotal) return true;
        options.firstRule = at + 1;
    }
}

bool probePlugin(const std::string &path, double stepSeconds, std::string &error) {
    SandboxOptions options;
    options.mode = SandboxMode::probe;
    options.stepSeconds = stepSeconds;
    ChildReport child = runSandboxed(path, options);
    if (child.end == ChildReport::End::failedToStart || child.errored) {
        error = child.error;
        return false;
    }
    if (child.end != ChildReport::End::finished) {
        if (child.lastRule < 0 || !child.sawAt)
            error = path + ": not a loadable library (the system's loader " + deathText(child) + ")";
        else
            error = path + ": " + child.lastContext + " " + deathText(child) + " (zdl check tells more)";
        return false;
    }
    Verdict verdict;
    take(child, verdict);
    if (!verdict.holds()) {
        error = path + ": the table breaks the host interface: " + verdict.firstProblem() +
                " (zdl check lists every rule)";
        return false;
    }
    return true;
}

}  // namespace zdl
