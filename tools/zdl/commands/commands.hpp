// The commands of zdl, one file each, and what they share: the words of the
// command line, messages and loading the plug-in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/static_rules.hpp"
#include "exit_status.hpp"
#include "host/library.hpp"

namespace zdl {

int listCommand(int argc, char **argv);
int callCommand(int argc, char **argv);
int checkCommand(int argc, char **argv);
int compareCommand(int argc, char **argv);
int benchCommand(int argc, char **argv);

// Writes to standard output. A write that fails stops all writing after it
// and is reported by finish().
void say(const std::string &text);
// `status`, or after a failed write its message and exitError; after a
// write into a closed pipe zdl ends quietly, as SIGPIPE ends a Unix tool.
int finish(int status);
// "zdl: MESSAGE" on standard error; returns exitError.
int error(const std::string &message);
// The same with a pointer to the help of `command` (null: zdl's own).
int usage(const std::string &message, const char *command);

// A command's words split into options and the rest. "--" ends the options;
// "-5" or "-inf" is an argument, not an option.
struct Words {
    std::vector<std::string_view> positional;
    bool help = false;
    bool json = false;
    bool hex = false;
    std::string round;      // call: --round MODE
    std::string precision;  // call: --precision BITS
    bool hasRound = false, hasPrecision = false;
    bool strict = false;
    std::string timeLimit;  // --time-limit SECONDS, as given
    std::string unknown;
};
Words split(int argc, char **argv, int first, bool allowJson, bool allowHex, bool allowCheck = false);

// The time limit of one step in the sandbox, in seconds, unless --time-limit says otherwise.
inline constexpr double defaultStepSeconds = 20;

// Opens the plug-in in the sandbox's child first (its table read and judged
// there, every callback found in the image's code), then loads it here and
// reads its table again; false after reporting why not.
bool loadValid(const std::string &path, Library &library, Table &table, int &status);

}  // namespace zdl
