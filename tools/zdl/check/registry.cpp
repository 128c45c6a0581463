#include "check/registry.hpp"

namespace zdl {

namespace {
constexpr RuleKind statics = RuleKind::staticRule;
constexpr RuleKind dynamics = RuleKind::dynamicRule;
constexpr Weight rule = Weight::rule;
constexpr Weight note = Weight::note;

constexpr std::array<RuleInfo, ruleTotal> registry = {{
    {ruleEntryRuns, "entry", "GetZDLFunctions returning, twice, without a fault, a hang or an exit", dynamics, rule},
    {ruleCount, "count", "count within the table's 20 slots", statics, rule},
    {ruleEntries, "entries", "entries non-null and the element after the last null", statics, rule},
    {ruleRecords, "records", "entries and descriptors readable, each with a callback", statics, rule},
    {ruleDescriptorCount, "descriptor-count", "descriptorCount 1", statics, rule},
    {ruleNames, "names", "entry and descriptor naming the same text", statics, rule},
    {ruleLabels, "labels", "each label list holding argumentCount labels then a null pointer", statics, rule},
    {ruleTypeCodes, "type-codes", "each type-code list ending in a zero word", statics, rule},
    {ruleReserved, "reserved", "reserved words zero", statics, rule},
    {ruleBounded, "bounded", "texts and lists within 256 KiB and 4096 elements in all", statics, rule},
    {ruleSecondCall, "second-call", "a second call giving the same table and the same bytes", statics, rule},
    {noteTypeCodes, "host-types", "typeCode 48 and type codes 48 or 48, 48", statics, note},
    {noteAuxiliary, "host-auxiliary", "auxiliary zero", statics, note},
    {noteDuplicateNames, "host-names", "names unique (call reaches only the first)", statics, note},
    {ruleInImage, "in-image", "every pointer of the table pointing into the plug-in's own image", dynamics, rule},
    {ruleExecutable, "executable", "every callback pointing into executable memory of the plug-in's image", dynamics, rule},
    {ruleSpecialValues, "special-values", "every callback surviving zeros, infinities, NaNs, subnormals, extremes and random bit patterns", dynamics, rule},
    {ruleFpControl, "fp-control", "floating-point control unchanged by every callback, in each rounding mode", dynamics, rule},
    {ruleX87Stack, "x87-stack", "the x87 register stack empty when every callback returns", dynamics, rule},
    {ruleRegisters, "registers", "stack pointer and callee-saved registers preserved by every callback", dynamics, rule},
    {ruleArguments, "arguments", "only argumentCount arguments read, none written, only the result written", dynamics, rule},
    {ruleResultWritten, "result-written", "every callback writing its whole result", dynamics, rule},
    {ruleDeterministic, "deterministic", "the same bits for the same arguments: repeated, interleaved, on 8 threads", dynamics, rule},
    {ruleImports, "imports", "no call by GetZDLFunctions or a callback that may allocate, start a thread or process, open a file or load a library", dynamics, rule},
    {noteUncalledImports, "imports-uncalled", "no import of such a function, even one never seen called", dynamics, note},
    {ruleReload, "reload", "load, call and unload 100 times: the same results, no handle left", dynamics, rule},
    {noteSpeed, "speed", "every callback within 1 ms a call on average", dynamics, note},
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
    for (const RuleInfo &r : registry)
        if (results[r.rule].outcome == RuleOutcome::failed && (strict || r.weight == Weight::rule))
            return false;
    return true;
}

std::string Verdict::firstProblem() const {
    for (const RuleInfo &r : registry)
        if (results[r.rule].outcome == RuleOutcome::failed && (strict || r.weight == Weight::rule))
            return std::string(r.text) + ": " + results[r.rule].detail;
    return "";
}

void Verdict::fail(Rule rule, const std::string &detail) {
    RuleResult &r = results[rule];
    if (r.failures++ == 0) r.detail = detail;
    r.outcome = RuleOutcome::failed;
}

void Verdict::holdRest(Rule first, Rule last) {
    for (int r = first; r <= last; ++r) results[r].hold();
}

}  // namespace zdl
