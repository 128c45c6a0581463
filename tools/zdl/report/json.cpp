#include "report/escape.hpp"
#include "report/report.hpp"

namespace zdl {

std::string listJson(const std::string &path, const Snapshot &table) {
    std::string out = "{\n  \"plugin\": " + jsonString(path) + ",\n  \"count\": " +
                      std::to_string(table.count) + ",\n  \"functions\": [";
    for (std::size_t i = 0; i < table.functions.size(); ++i) {
        const Function &f = table.functions[i];
        out += i ? ",\n" : "\n";
        out += "    {\"position\": " + std::to_string(f.position) + ", \"name\": " + jsonString(f.name) +
               ", \"argumentCount\": " + std::to_string(f.descriptor.argumentCount) + ", \"labels\": [";
        for (std::size_t k = 0; k < f.labels.size(); ++k) out += (k ? ", " : "") + jsonString(f.labels[k]);
        out += "], \"typeCode\": " + std::to_string(f.descriptor.typeCode) + ", \"typeCodes\": [";
        for (std::size_t k = 0; k < f.typeCodes.size(); ++k)
            out += (k ? ", " : "") + std::to_string(f.typeCodes[k]);
        out += "]}";
    }
    out += table.functions.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string checkJson(const std::string &path, const Verdict &verdict, int status) {
    std::string out = "{\n  \"plugin\": " + jsonString(path) + ",\n  \"strict\": " +
                      (verdict.strict ? "true" : "false") + ",\n  \"holds\": " +
                      (status == 0 ? "true" : "false") + ",\n  \"exit\": " + std::to_string(status) +
                      ",\n  \"rules\": [";
    for (const RuleInfo &rule : rules()) {
        const RuleResult &r = verdict.results[rule.rule];
        out += rule.rule ? ",\n" : "\n";
        out += "    {\"id\": " + jsonString(rule.id) + ", \"kind\": \"" + kindName(rule.kind) +
               "\", \"weight\": \"" + (rule.weight == Weight::note ? "note" : "rule") +
               "\", \"status\": \"" + statusWord(verdict, rule.rule) + "\", \"failures\": " +
               std::to_string(r.failures) + ", \"text\": " + jsonString(rule.text) +
               ", \"detail\": " + jsonString(r.detail) + "}";
    }
    return out + "\n  ]\n}\n";
}

}  // namespace zdl
