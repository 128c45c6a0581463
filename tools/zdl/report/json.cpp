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

}  // namespace zdl
