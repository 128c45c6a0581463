#include "check/registry.hpp"

namespace zdl {

namespace {
constexpr RuleKind statics = RuleKind::staticRule;

constexpr std::array<RuleInfo, ruleTotal> registry = {{
    {ruleCount, "count", "count within the table's 20 slots", statics},
    {ruleEntries, "entries", "entries non-null and the element after the last null", statics},
    {ruleRecords, "records", "entries and descriptors readable, each with a callback", statics},
    {ruleDescriptorCount, "descriptor-count", "descriptorCount 1", statics},
    {ruleNames, "names", "entry and descriptor naming the same text", statics},
    {ruleLabels, "labels", "each label list holding argumentCount labels then a null pointer", statics},
    {ruleTypeCodes, "type-codes", "each type-code list ending in a zero word", statics},
    {ruleReserved, "reserved", "reserved words zero", statics},
    {ruleSecondCall, "second-call", "a second call giving the same table and the same bytes", statics},
}};

constexpr bool inOrder() {
    for (std::size_t i = 0; i < registry.size(); ++i)
        if (registry[i].rule != Rule(i)) return false;
    return true;
}
}  // namespace

const std::array<RuleInfo, ruleTotal> &rules() {
    static_assert(inOrder(), "the registry lists the rules in the order of enum Rule");
    return registry;
}

const RuleInfo *findRule(std::string_view id) {
    for (const RuleInfo &r : registry)
        if (id == r.id) return &r;
    return nullptr;
}

const char *kindName(RuleKind kind) { return kind == RuleKind::staticRule ? "static" : "dynamic"; }

bool Verdict::holds() const {
    for (const RuleResult &r : results)
        if (r.failures) return false;
    return true;
}

std::string Verdict::firstProblem() const {
    for (const RuleInfo &r : registry)
        if (results[r.rule].failures) return std::string(r.text) + ": " + results[r.rule].detail;
    return "";
}

void Verdict::fail(Rule rule, const std::string &detail) {
    RuleResult &r = results[rule];
    if (r.failures++ == 0) r.detail = detail;
}

}  // namespace zdl
