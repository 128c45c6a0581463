#include "evaluate.hpp"

#include "lines.hpp"
#include "numbers.hpp"
#include "report/escape.hpp"

namespace zdl {

std::vector<std::string_view> splitLine(const char *p, const char *end) {
    std::vector<std::string_view> tokens;
    p = skipSpace(p, end);
    if (p == end) return tokens;
    for (;;) {
        const char *start = p;
        while (p != end && !isSeparator(*p)) ++p;
        tokens.emplace_back(start, static_cast<std::size_t>(p - start));
        p = skipSpace(p, end);
        if (p == end) return tokens;
        if (*p == ',') p = skipSpace(p + 1, end);
    }
}

bool parseArguments(const Function &f, const std::vector<std::string_view> &args, double *values,
                    std::string &problem) {
    if (args.size() != f.descriptor.argumentCount) {
        problem = countMessage(f, args.size());
        return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        ParseStatus s = parseNumber(args[i].data(), args[i].data() + args[i].size(), values[i]);
        if (s != ParseStatus::ok) {
            problem = "not a number: " + quote(args[i]);
            if (s == ParseStatus::outOfRange) problem += " is outside the range of a double";
            return false;
        }
    }
    return true;
}

std::string countMessage(const Function &f, std::size_t given) {
    const std::size_t n = f.descriptor.argumentCount;
    std::string m = f.name + " takes ";
    if (n == 0) {
        m += "no arguments";
    } else {
        m += std::to_string(n) + (n == 1 ? " argument (" : " arguments (");
        for (std::size_t i = 0; i < f.labels.size(); ++i) {
            if (i) m += ", ";
            m += f.labels[i];
        }
        m += ")";
    }
    return m + ", got " + std::to_string(given);
}

Outcome evaluateOnce(const Function &f, const std::vector<std::string_view> &args, bool hex,
                     std::string &result) {
    Caller caller(f);
    std::string problem;
    if (!parseArguments(f, args, caller.values(), problem)) return {exitError, problem};
    double value;
    std::string fault;
    if (!caller.call(value, fault)) {
        std::string line;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) line.push_back(' ');
            line.append(args[i]);
        }
        return {exitError, faultMessage(f, line, fault)};
    }
    result = formatNumber(value, hex);
    return {};
}

std::string faultMessage(const Function &f, std::string_view arguments, const std::string &fault) {
    return f.name + " faulted on " + quote(arguments) + ": " + fault + " (zdl check tells more)";
}

}  // namespace zdl
