// The rules zdl check holds a plug-in against, in report order. Each has a
// stable id (what scripts and the tests address it by), the text of its
// report line and its kind: static rules judge the table as read, dynamic
// ones run the plug-in's code.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zdl {

enum class RuleKind { staticRule, dynamicRule };

// Indices into the registry, in its order.
enum Rule {
    ruleCount,
    ruleEntries,
    ruleRecords,
    ruleDescriptorCount,
    ruleNames,
    ruleLabels,
    ruleTypeCodes,
    ruleReserved,
    ruleSecondCall,
    ruleTotal
};

struct RuleInfo {
    Rule rule;
    const char *id;
    const char *text;
    RuleKind kind;
};

// Every rule, in report order: rules()[r].rule == r.
const std::array<RuleInfo, ruleTotal> &rules();
inline const RuleInfo &ruleInfo(Rule r) { return rules()[r]; }
// The rule with that id, or null.
const RuleInfo *findRule(std::string_view id);
const char *kindName(RuleKind kind);

// One rule's outcome.
struct RuleResult {
    int failures = 0;
    std::string detail;  // the first failure, or a note when the rule holds
};

// Every rule's outcome, in registry order.
struct Verdict {
    std::array<RuleResult, ruleTotal> results{};

    bool holds() const;
    // The first broken rule as one sentence, for the commands that refuse.
    std::string firstProblem() const;
    // Records a failure; the first one's detail is kept.
    void fail(Rule rule, const std::string &detail);
};

}  // namespace zdl
