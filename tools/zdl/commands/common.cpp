#include <cstdio>

#include "check/dynamic/dynamic.hpp"
#include "check/run.hpp"
#include "commands/commands.hpp"
#include "text/io.hpp"
#include "report/escape.hpp"

namespace zdl {

namespace {

// The first write to standard output that failed; nothing more is written
// after it, and finish() reports it.
IoError outputError = 0;

// A message on standard error, as one write: never interleaved, never
// translated (the same \n on every build). Any byte below 0x20 is shown
// escaped: the parts of a message that come from a plug-in or a path are
// escaped where they are put in, and this keeps a part that was not from
// reaching the terminal raw. `more` is a second line of zdl's own.
void tell(const std::string &message, const char *more = nullptr) {
    std::string line = "zdl: ";
    for (char c : message) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            line += "\\x";
            appendHexByte(line, u);
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    if (more) line += more;
    writeAll(2, line.data(), line.size());  // with standard error gone, nothing is left to tell
}

}  // namespace

void say(const std::string &text) {
    if (outputError == 0) outputError = writeAll(1, text.data(), text.size());
}

int finish(int status) {
    if (outputError == 0) return status;
    if (isBrokenPipe(outputError)) endOnBrokenPipe();
    tell("writing standard output: " + ioErrorText(outputError));
    return exitError;
}

int error(const std::string &message) {
    tell(message);
    return exitError;
}

int usage(const std::string &message, const char *command) {
    const std::string help = "(zdl " + (command ? std::string(command) + " " : std::string()) + "--help shows the usage)\n";
    tell(message, help.c_str());
    return exitError;
}

Words split(int argc, char **argv, int first, bool allowJson, bool allowHex, bool allowCheck) {
    Words w;
    bool options = true;
    for (int i = first; i < argc; ++i) {
        std::string_view a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            w.help = true;
        } else if (options && allowJson && a == "--json") {
            w.json = true;
        } else if (options && allowHex && a == "--hex") {
            w.hex = true;
        } else if (options && allowHex && (a == "--round" || a == "--precision" ||
                                           a.substr(0, 8) == "--round=" || a.substr(0, 12) == "--precision=")) {
            // The value after "=" or in the next word.
            const bool round = a.substr(0, 7) == "--round";
            std::size_t equals = a.find('=');
            std::string value = equals != std::string_view::npos ? std::string(a.substr(equals + 1))
                                : i + 1 < argc ? std::string(argv[++i])
                                               : std::string();
            (round ? w.round : w.precision) = value;
            (round ? w.hasRound : w.hasPrecision) = true;
        } else if (options && allowCheck && a == "--strict") {
            w.strict = true;
        } else if (options && allowCheck && a == "--time-limit") {
            w.timeLimit = i + 1 < argc ? argv[++i] : "";
            if (w.timeLimit.empty() && w.unknown.empty()) w.unknown = "--time-limit without SECONDS";
        } else if (options && a.size() > 2 && a.substr(0, 2) == "--") {
            if (w.unknown.empty()) w.unknown = printable(a);
        } else {
            w.positional.push_back(a);
        }
    }
    return w;
}

bool loadValid(const std::string &path, Library &library, Table &table, int &status) {
    std::string why;
    if (!probePlugin(path, defaultStepSeconds, why)) {
        status = error(printable(why));  // it names the path
        return false;
    }
    if (!library.open(path, why)) {
        status = error(printable(why));  // it names the path, and the system's words may too
        return false;
    }
    table = readTable(library.entry());
    checkExecutable(library, table.snapshot, table.verdict);
    if (!table.verdict.holds()) {
        status = error(printable(path) + ": the table breaks the host interface: " +
                       printable(table.verdict.firstProblem()) +
                       " (zdl check lists every rule)");
        return false;
    }
    return true;
}

}  // namespace zdl
