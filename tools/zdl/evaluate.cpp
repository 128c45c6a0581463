#include "evaluate.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include "numbers.hpp"

#if defined(_WIN32)
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace zdl {

namespace {

// -------------------------------------------------------------- file access

long readSome(int fd, char *buffer, std::size_t size) {
    for (;;) {
#if defined(_WIN32)
        long n = _read(fd, buffer, static_cast<unsigned>(size));
#else
        long n = static_cast<long>(read(fd, buffer, size));
#endif
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        long n = _write(fd, data, static_cast<unsigned>(size));
#else
        long n = static_cast<long>(write(fd, data, size));
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// -------------------------------------------------------------- the line

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
inline bool isSeparator(char c) { return isSpace(c) || c == ','; }

inline const char *skipSpace(const char *p, const char *end) {
    while (p != end && isSpace(*p)) ++p;
    return p;
}

// The arguments of a line: separated by a run of white space or by a comma
// with any white space around it. Two commas in a row, or one at either end,
// leave an empty argument between them.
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

std::string numberMessage(ParseStatus status, std::string_view text) {
    if (status == ParseStatus::outOfRange)
        return "not a number: " + quote(text) + " is outside the range of a double";
    return "not a number: " + quote(text);
}

// Checks the count, then each argument in turn; fills `values` when all
// hold, else says what is wrong.
bool parseArguments(const Function &f, const std::vector<std::string_view> &args, double *values,
                    std::string &problem) {
    if (args.size() != f.descriptor.argumentCount) {
        problem = countMessage(f, args.size());
        return false;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        ParseStatus s = parseNumber(args[i].data(), args[i].data() + args[i].size(), values[i]);
        if (s != ParseStatus::ok) {
            problem = numberMessage(s, args[i]);
            return false;
        }
    }
    return true;
}

// The quick reading of a well-formed line; false sends the line to the
// careful one, which finds the problem.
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

class Caller {
public:
    explicit Caller(const Function &f)
        : callback_(f.descriptor.callback), values_(f.descriptor.argumentCount + 1),
          pointers_(f.descriptor.argumentCount + 1) {
        for (std::size_t i = 0; i < values_.size(); ++i) pointers_[i] = &values_[i];
    }
    double *values() { return values_.data(); }
    double call() {
        double result = 0;
        callback_(0, 0, 0, pointers_.data(), 0, &result);
        return result;
    }

private:
    FunctionCallback callback_;
    std::vector<double> values_;
    std::vector<double *> pointers_;
};

}  // namespace

std::string countMessage(const Function &f, std::size_t given) {
    const std::size_t n = f.descriptor.argumentCount;
    std::string m = f.name + " takes ";
    if (n == 0) {
        m += "no arguments";
    } else {
        m += std::to_string(n) + (n == 1 ? " argument (" : " arguments (");
        for (std::size_t i = 0; i < f.labels.size(); ++i) m += (i ? ", " : "") + f.labels[i];
        m += ")";
    }
    return m + ", got " + std::to_string(given);
}

Outcome evaluateOnce(const Function &f, const std::vector<std::string_view> &args, bool hex,
                     std::string &result) {
    Caller caller(f);
    std::string problem;
    if (!parseArguments(f, args, caller.values(), problem)) return {2, problem};
    result = formatNumber(caller.call(), hex);
    return {};
}

Outcome evaluateStream(const Function &f, bool hex, int in, int out) {
    constexpr std::size_t outSize = 1 << 20;
    std::unique_ptr<char[]> input(new char[maxLine]);
    std::unique_ptr<char[]> output(new char[outSize]);
    std::size_t held = 0;     // input bytes not yet used
    std::size_t pending = 0;  // output bytes not yet written
    unsigned long long line = 0;
    const std::size_t count = f.descriptor.argumentCount;
    Caller caller(f);
    double *values = caller.values();

    auto flush = [&]() -> bool {
        bool ok = writeAll(out, output.get(), pending);
        pending = 0;
        return ok;
    };
    auto writeFailed = [&]() -> Outcome {
        return {2, std::string("writing standard output: ") + std::strerror(errno)};
    };
    // Handles one line without its newline; false on an error, with the
    // earlier results written.
    Outcome problem;
    auto evaluate = [&](const char *p, const char *end) -> bool {
        ++line;
        if (!parseLineFast(p, end, values, count)) {
            std::string why;
            if (!parseArguments(f, splitLine(p, end), values, why)) {
                problem = {2, "line " + std::to_string(line) + ": " + why};
                if (!flush()) problem = writeFailed();
                return false;
            }
        }
        if (outSize - pending < maxNumberText + 1 && !flush()) {
            problem = writeFailed();
            return false;
        }
        char *o = formatNumber(output.get() + pending, caller.call(), hex);
        *o++ = '\n';
        pending = static_cast<std::size_t>(o - output.get());
        return true;
    };

    for (;;) {
        // Whatever is computed goes out before the wait for more input, so
        // results stream when the input comes slowly.
        if (pending && !flush()) return writeFailed();
        long n = readSome(in, input.get() + held, maxLine - held);
        if (n < 0) return {2, std::string("reading standard input: ") + std::strerror(errno)};
        const char *p = input.get();
        const char *end = p + held + static_cast<std::size_t>(n);
        for (;;) {
            const char *newline =
                static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (newline == nullptr) break;
            if (!evaluate(p, newline)) return problem;
            p = newline + 1;
        }
        held = static_cast<std::size_t>(end - p);
        if (n == 0) {
            // The last line may lack its newline.
            if (held && !evaluate(p, end)) return problem;
            break;
        }
        if (held == maxLine) {
            if (!flush()) return writeFailed();
            return {2, "line " + std::to_string(line + 1) + ": longer than " +
                           std::to_string(maxLine) + " bytes"};
        }
        std::memmove(input.get(), p, held);
    }
    if (pending && !flush()) return writeFailed();
    return {};
}

}  // namespace zdl
