// Evaluating a function of a plug-in once, from the command line's
// arguments or from one line of a stream, and batch mode's limits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.hpp"
#include "host/fpstate.hpp"
#include "table/table.hpp"

namespace zdl {

struct Outcome {
    int status = exitOk;  // the exit status: exitOk, or exitError on an error
    std::string message;  // the error, for standard error
    bool brokenPipe = false;  // standard output's reader has gone: end quietly
};

// "KEX_PolarR takes 2 arguments (X Coordinate, Y Coordinate), got 1"
std::string countMessage(const Function &f, std::size_t given);

// "KEX_Abs faulted on '3': signal 11 (SIGSEGV) (zdl check tells more)"
std::string faultMessage(const Function &f, std::string_view arguments, const std::string &fault);

// Parses `args` and calls the function once; the result goes to `result`.
Outcome evaluateOnce(const Function &f, const std::vector<std::string_view> &args, bool hex,
                     std::string &result, const CallSettings *settings = nullptr);

// Longest input line, in bytes before its newline: the reader holds a few
// blocks of input and no more, so memory stays bounded however long the
// stream.
inline constexpr std::size_t maxLine = 1 << 20;

// Batch mode's threads: ZDL_THREADS may ask for 1 to maxThreads; without it
// zdl takes one per processor, at most defaultMaxThreads.
inline constexpr unsigned maxThreads = 16;
inline constexpr unsigned defaultMaxThreads = 8;

// Reads ZDL_THREADS: true with `threads` set (0 when it is not set), or
// false with the message naming the range.
bool threadsFromEnvironment(unsigned &threads, std::string &problem);

}  // namespace zdl
