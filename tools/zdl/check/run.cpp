#include "check/run.hpp"

#include <charconv>
#include <map>

#include "sandbox/sandbox.hpp"

namespace zdl {

namespace {

void take(const ChildReport &child, Verdict &verdict) {
    for (const auto &[rule, result] : child.results)
        if (rule >= 0 && rule < ruleTotal) verdict.results[rule] = result;
}

// The child's end, as an error about loading, or as the failure of the
// rule it was running.
std::string deathText(const ChildReport &child) {
    if (child.end == ChildReport::End::violated) return "wrote into the checker's channel (" + child.violation + ")";
    if (child.end == ChildReport::End::hung) return child.death;
    if (child.death.rfind("exit status ", 0) == 0) return "ended the process with " + child.death;
    return "died of " + child.death;
}

// The last rule a child runs; the notes after it are the parent's.
constexpr int lastChildRule = ruleReload;

// The functions' time per call, added up over the children.
struct Times {
    struct Sum {
        std::string name;
        unsigned long long calls = 0, micros = 0;
    };
    std::map<int, Sum> byPosition;

    void add(const ChildReport &child) {
        for (const CallTiming &t : child.timings) {
            Sum &s = byPosition[t.position];
            s.name = t.name;
            s.calls += t.calls;
            s.micros += t.microseconds;
        }
    }

    // A callback that takes more than a millisecond a call on average is
    // slow for a host that calls it on every cell of a sheet.
    void judge(RuleResult &r) const {
        r = RuleResult{};
        if (byPosition.empty()) return r.skip("not run: no callback was called");
        int slow = 0;
        for (const auto &[position, s] : byPosition) {
            const double ms = double(s.micros) / 1000.0 / double(s.calls);
            if (ms <= 1.0) continue;
            if (slow++ == 0) {
                char text[32];
                auto end = std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, 1).ptr;
                r.detail = s.name + ": " + std::string(text, end) + " ms a call on average, over " +
                           std::to_string(s.calls) + " calls";
            }
        }
        if (slow == 0) return r.hold();
        r.outcome = RuleOutcome::failed;
        r.failures = slow;
        if (slow > 1) r.detail += " (and " + std::to_string(slow - 1) + " more)";
    }
};

}  // namespace

bool runCheck(const std::string &path, double stepSeconds, Verdict &verdict, std::string &error) {
    SandboxOptions options;
    options.mode = SandboxMode::check;
    options.stepSeconds = stepSeconds;
    Times times;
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
        times.add(child);
        times.judge(verdict.results[noteSpeed]);
        if (child.end == ChildReport::End::finished) return true;
        if (child.lastRule < 0 || !child.sawAt) {
            error = path + ": not a loadable library (the system's loader " + deathText(child) + ")";
            if (child.end == ChildReport::End::violated)
                error = path + ": while it loaded, the library " + deathText(child);
            return false;
        }
        // The steps a child takes before the rules it was started for (the
        // table read again) count for the first of those.
        const Rule at = Rule(child.lastRule < options.firstRule ? options.firstRule : child.lastRule);
        verdict.results[at] = RuleResult{};
        verdict.fail(at, child.lastContext + ": " + deathText(child));
        if (at == ruleEntryRuns) {
            // Without a table there is nothing to judge.
            for (int r = ruleEntryRuns + 1; r < ruleTotal; ++r)
                verdict.results[r].skip("not judged: GetZDLFunctions did not return");
            return true;
        }
        if (at + 1 > lastChildRule) return true;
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
