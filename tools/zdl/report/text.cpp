#include <algorithm>

#include "report/escape.hpp"
#include "report/report.hpp"

namespace zdl {

namespace {

std::string joined(const std::vector<uint32_t> &codes) {
    std::string s;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) s += ' ';
        s += std::to_string(codes[i]);
    }
    return s.empty() ? "-" : s;
}

// Padded to `width` columns of the terminal, not bytes.
std::string padded(std::string text, std::size_t width) {
    std::size_t columns = displayWidth(text);
    if (columns < width) text.append(width - columns, ' ');
    return text;
}

}  // namespace

std::string listText(const std::string &path, const Snapshot &table) {
    std::size_t nameWidth = 4;
    for (const Function &f : table.functions) nameWidth = std::max(nameWidth, displayWidth(printable(f.name)));
    std::string out = printable(path) + ": " + std::to_string(table.count) +
                      (table.count == 1 ? " function\n" : " functions\n");
    out += " #  " + padded("name", nameWidth) + "  typeCode  type codes  arguments\n";
    for (const Function &f : table.functions) {
        std::string labels;
        for (std::size_t k = 0; k < f.labels.size(); ++k) labels += (k ? ", " : "") + printable(f.labels[k]);
        std::string position = std::to_string(f.position);
        out += std::string(position.size() < 2 ? 2 - position.size() : 0, ' ') + position + "  " +
               padded(printable(f.name), nameWidth) + "  " +
               padded(std::to_string(f.descriptor.typeCode), 8) + "  " +
               padded(joined(f.typeCodes), 10) + "  " + (labels.empty() ? "-" : labels) + "\n";
    }
    return out;
}

const char *statusWord(const Verdict &verdict, Rule rule) {
    const RuleResult &r = verdict.results[rule];
    if (r.outcome == RuleOutcome::skipped) return "skipped";
    if (r.outcome == RuleOutcome::held) return "ok";
    return ruleInfo(rule).weight == Weight::note && !verdict.strict ? "note" : "fail";
}

std::string checkText(const Verdict &verdict) {
    std::string out;
    for (const RuleInfo &rule : rules()) {
        const RuleResult &r = verdict.results[rule.rule];
        const std::string word = statusWord(verdict, rule.rule);
        out += word == "ok" ? "ok    " : word == "fail" ? "FAIL  " : word == "note" ? "note  " : "skip  ";
        out += rule.text;
        if (!r.detail.empty()) out += ": " + printable(r.detail);
        if (r.failures > 1) out += " (and " + std::to_string(r.failures - 1) + " more)";
        out += "\n";
    }
    return out;
}

}  // namespace zdl
