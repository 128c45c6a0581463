// The rules zdl check holds a plug-in against, in report order. Each has a
// stable id (what scripts, the JSON report and the tests address it by), the
// text of its report line, its kind (static rules judge the table as read,
// dynamic ones run the plug-in's code) and its weight: a note reports what
// only a host can decide and fails only under --strict.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zdl {

enum class RuleKind { staticRule, dynamicRule };
enum class Weight { rule, note };

// Indices into the registry, in its order.
enum Rule {
    ruleEntryRuns,
    ruleCount,
    ruleEntries,
    ruleRecords,
    ruleDescriptorCount,
    ruleNames,
    ruleLabels,
    ruleTypeCodes,
    ruleReserved,
    ruleBounded,
    ruleSecondCall,
    noteTypeCodes,
    noteAuxiliary,
    noteDuplicateNames,
    ruleInImage,
    ruleExecutable,
    ruleSpecialValues,
    ruleFpControl,
    ruleX87Stack,
    ruleRegisters,
    ruleArguments,
    ruleResultWritten,
    ruleDeterministic,
    ruleImports,
    noteUncalledImports,
    ruleReload,
    noteSpeed,
    ruleTotal
};

struct RuleInfo {
    Rule rule;
    const char *id;
    const char *text;
    RuleKind kind;
    Weight weight;
};

// Every rule, in report order: rules()[r].rule == r.
const std::array<RuleInfo, ruleTotal> &rules();
inline const RuleInfo &ruleInfo(Rule r) { return rules()[r]; }
// The rule with that id, or null.
const RuleInfo *findRule(std::string_view id);
const char *kindName(RuleKind kind);

// One rule's outcome.
enum class RuleOutcome { held, failed, skipped };
struct RuleResult {
    RuleOutcome outcome = RuleOutcome::skipped;  // skipped until a rule is judged
    int failures = 0;
    std::string detail;  // the first failure, why it was skipped, or a remark when it holds

    void hold(const std::string &remark = "") {
        if (outcome == RuleOutcome::skipped) outcome = RuleOutcome::held;
        if (!remark.empty() && failures == 0) detail = remark;
    }
    void skip(const std::string &why) {
        outcome = RuleOutcome::skipped;
        failures = 0;
        detail = why;
    }
};

// Every rule's outcome, in registry order.
struct Verdict {
    std::array<RuleResult, ruleTotal> results{};
    bool strict = false;  // notes count as failures

    // True when no rule failed (and, strict, no note).
    bool holds() const;
    bool holds(Rule r) const { return results[r].outcome != RuleOutcome::failed; }
    // The first failure that counts, as one sentence, for the commands that refuse.
    std::string firstProblem() const;
    // Records a failure; the first one's detail is kept.
    void fail(Rule rule, const std::string &detail);
    // Marks the rules that saw no failure as held.
    void holdRest(Rule first, Rule last);
};

}  // namespace zdl
