#include "batch/evaluate.hpp"

#include <cstdlib>

#include "batch/lines.hpp"
#include "text/numbers.hpp"
#include "report/escape.hpp"

namespace zdl {

std::vector<std::string_view> splitLine(const char *p, const char *end) {
    std::vector<std::string_view> tokens;
    eachArgument(p, end, [&](std::string_view a) {
        tokens.push_back(a);
        return true;
    });
    return tokens;
}

namespace {

// A carriage return with more text after it: lines that end in \r alone,
// which read as one line.
bool innerCarriageReturn(const char *p, const char *end) {
    for (; p != end; ++p)
        if (*p == '\r' && skipSpace(p, end) != end) return true;
    return false;
}

bool parseEach(const Function &f, std::size_t given, double *values, std::string &problem,
               const auto &arguments) {
    if (given != f.descriptor.argumentCount) {
        problem = countMessage(f, given);
        return false;
    }
    std::size_t i = 0;
    bool ok = true;
    arguments([&](std::string_view a) {
        if (parseNumber(a.data(), a.data() + a.size(), values[i]) != ParseStatus::ok) {
            problem = "not a number: " + quote(a);
            ok = false;
            return false;
        }
        ++i;
        return true;
    });
    return ok;
}

}  // namespace

bool parseArguments(const Function &f, const std::vector<std::string_view> &args, double *values,
                    std::string &problem) {
    return parseEach(f, args.size(), values, problem, [&](const auto &each) {
        for (std::string_view a : args)
            if (!each(a)) return;
    });
}

bool parseLine(const Function &f, const char *p, const char *end, double *values, std::string &problem) {
    const std::size_t given = eachArgument(p, end, [](std::string_view) { return true; });
    if (!parseEach(f, given, values, problem, [&](const auto &each) { eachArgument(p, end, each); })) {
        if (given != f.descriptor.argumentCount && innerCarriageReturn(p, end))
            problem += carriageReturnHint;
        return false;
    }
    return true;
}

std::string countMessage(const Function &f, std::size_t given) {
    const std::size_t n = f.descriptor.argumentCount;
    std::string m = printable(f.name) + " takes ";
    if (n == 0) {
        m += "no arguments";
    } else {
        // The labels as far as they make a readable message.
        constexpr std::size_t shown = 512;
        m += std::to_string(n) + (n == 1 ? " argument (" : " arguments (");
        std::string labels;
        for (std::size_t i = 0; i < f.labels.size() && labels.size() <= shown; ++i) {
            if (i) labels += ", ";
            labels += printable(f.labels[i]);
        }
        if (labels.size() > shown) {
            labels.resize(shown);
            labels += "...";
        }
        m += labels + ")";
    }
    return m + ", got " + std::to_string(given);
}

Outcome evaluateOnce(const Function &f, const std::vector<std::string_view> &args, bool hex,
                     std::string &result, const CallSettings *settings) {
    Caller caller(f, settings);
    std::string problem;
    if (!parseArguments(f, args, caller.values(), problem)) return {exitError, problem};
    std::uint64_t value;
    std::string fault;
    if (!caller.call(value, fault)) {
        std::string line;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i) line.push_back(' ');
            line.append(args[i]);
        }
        return {exitError, faultMessage(f, line, fault)};
    }
    result = formatBits(value, hex);
    return {};
}

bool threadsFromEnvironment(unsigned &threads, std::string &problem) {
    threads = 0;
    const char *set = std::getenv("ZDL_THREADS");
    if (set == nullptr || *set == '\0') return true;
    unsigned long n = 0;
    const char *p = set;
    for (; *p >= '0' && *p <= '9' && n <= maxThreads; ++p) n = n * 10 + static_cast<unsigned>(*p - '0');
    if (p == set || *p != '\0' || n < 1 || n > maxThreads) {
        problem = "ZDL_THREADS is " + quote(set) + "; it takes a whole number from 1 to " +
                  std::to_string(maxThreads);
        return false;
    }
    threads = static_cast<unsigned>(n);
    return true;
}

std::string faultMessage(const Function &f, std::string_view arguments, const std::string &fault) {
    return printable(f.name) + " faulted on " + quote(arguments) + ": " + fault + " (zdl check tells more)";
}

}  // namespace zdl
