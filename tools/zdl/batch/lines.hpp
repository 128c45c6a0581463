// Reading the arguments of one call from a line of text, and calling the
// routine with them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/fpstate.hpp"
#include "host/fault.hpp"
#include "text/numbers.hpp"
#include "table/table.hpp"

namespace zdl {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
inline bool isSeparator(char c) { return isSpace(c) || c == ','; }

inline const char *skipSpace(const char *p, const char *end) {
    while (p != end && isSpace(*p)) ++p;
    return p;
}

// The arguments of a line: separated by a run of white space or by a comma
// with any white space around it. Two commas in a row, or one at either end,
// leave an empty argument between them. `each` is called on the arguments
// in turn until it returns false; the result is how many it was called on.
template <typename Each>
std::size_t eachArgument(const char *p, const char *end, Each &&each) {
    p = skipSpace(p, end);
    if (p == end) return 0;
    for (std::size_t n = 1;; ++n) {
        const char *start = p;
        while (p != end && !isSeparator(*p)) ++p;
        if (!each(std::string_view(start, static_cast<std::size_t>(p - start)))) return n;
        p = skipSpace(p, end);
        if (p == end) return n;
        if (*p == ',') p = skipSpace(p + 1, end);
    }
}

// The same arguments, as a list.
std::vector<std::string_view> splitLine(const char *p, const char *end);

// Checks the count, then each argument in turn; fills `values` when all
// hold, else says what is wrong.
bool parseArguments(const Function &f, const std::vector<std::string_view> &args, double *values,
                    std::string &problem);

// The same for the line [p, end), without a list: a line of a million
// arguments costs no memory. A count that is wrong on a line with a carriage
// return inside gets carriageReturnHint.
bool parseLine(const Function &f, const char *p, const char *end, double *values, std::string &problem);

inline constexpr const char carriageReturnHint[] =
    " (the line holds carriage returns: lines end in \\n or \\r\\n, not in \\r alone)";

// A line of white space only.
inline bool isBlankLine(const char *p, const char *end) { return skipSpace(p, end) == end; }

// The quick reading of a well-formed line; false sends the line to
// splitLine and parseArguments, which find the problem.
inline bool parseLineFast(const char *p, const char *end, double *values, std::size_t count) {
    p = skipSpace(p, end);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && p != end && *p == ',') p = skipSpace(p + 1, end);
        const char *stop;
        if (p == end || parseNumberPrefix(p, end, values[i], stop) != ParseStatus::ok) return false;
        if (stop != end && !isSeparator(*stop)) return false;
        p = skipSpace(stop, end);
    }
    return p == end;
}

// The arguments of one call and the pointers the routine reads them through.
// Every call runs under `settings` (null: the host defaults), set afresh
// before it, and zdl's own state is put back after it, whatever the routine
// did to either.
class Caller {
public:
    explicit Caller(const Function &f, const CallSettings *settings = nullptr)
        : callback_(f.descriptor.callback), values_(f.descriptor.argumentCount + 1u),
          pointers_(f.descriptor.argumentCount + 1u), control_(callControl(settings ? *settings : CallSettings{})) {
        for (std::size_t i = 0; i < values_.size(); ++i) pointers_[i] = &values_[i];
    }
    double *values() { return values_.data(); }
    // False when the callback faulted, with what ended it in `fault`
    // (host/fault.hpp catches it, once call has armed the handlers). The
    // result comes as the bits the callback wrote (formatBits prints them).
    bool call(std::uint64_t &resultBits, std::string &fault) {
        return guardedCall(callback_, pointers_.data(), control_, resultBits, fault);
    }

private:
    FunctionCallback callback_;
    std::vector<double> values_;
    std::vector<double *> pointers_;
    CallControl control_;
};

}  // namespace zdl
