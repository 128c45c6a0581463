#include "report/escape.hpp"
#include "report/report.hpp"

namespace zdl {

namespace {
// "KEY": the text, and where it is no valid UTF-8, "KEYBytes": its bytes in
// hexadecimal beside it.
std::string textField(const char *key, std::string_view text) {
    std::string out = "\"";
    out += key;
    out += "\": ";
    out += jsonString(text);
    if (!validUtf8(text)) {
        out += ", \"";
        out += key;
        out += "Bytes\": \"";
        out += hexBytes(text);
        out += '"';
    }
    return out;
}
}  // namespace

std::string listJson(const std::string &path, const Snapshot &table) {
    std::string out = "{\n  " + textField("plugin", path) + ",\n  \"count\": " +
                      std::to_string(table.count) + ",\n  \"functions\": [";
    for (std::size_t i = 0; i < table.functions.size(); ++i) {
        const Function &f = table.functions[i];
        out += i ? ",\n" : "\n";
        out += "    {\"position\": " + std::to_string(f.position) + ", " + textField("name", f.name) +
               ", \"argumentCount\": " + std::to_string(f.descriptor.argumentCount) + ", \"labels\": [";
        bool invalid = false;
        for (std::size_t k = 0; k < f.labels.size(); ++k) {
            out += (k ? ", " : "") + jsonString(f.labels[k]);
            invalid = invalid || !validUtf8(f.labels[k]);
        }
        out += "]";
        if (invalid) {  // every label's bytes, so that positions match
            out += ", \"labelBytes\": [";
            for (std::size_t k = 0; k < f.labels.size(); ++k) {
                out += k ? ", \"" : "\"";
                out += hexBytes(f.labels[k]);
                out += '"';
            }
            out += "]";
        }
        out += ", \"typeCode\": " + std::to_string(f.descriptor.typeCode) + ", \"typeCodes\": [";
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
