#include <cstdio>

#include "check/dynamic/dynamic.hpp"
#include "check/run.hpp"
#include "commands/commands.hpp"

namespace zdl {

void say(const std::string &text) { std::fputs(text.c_str(), stdout); }

int error(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "zdl: %s\n", message.c_str());
    return exitError;
}

int usage(const std::string &message, const char *command) {
    std::fflush(stdout);
    std::fprintf(stderr, "zdl: %s\n(zdl %s--help shows the usage)\n", message.c_str(),
                 command ? (std::string(command) + " ").c_str() : "");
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
        } else if (options && allowCheck && a == "--strict") {
            w.strict = true;
        } else if (options && allowCheck && a == "--time-limit") {
            w.timeLimit = i + 1 < argc ? argv[++i] : "";
            if (w.timeLimit.empty() && w.unknown.empty()) w.unknown = "--time-limit without SECONDS";
        } else if (options && a.size() > 2 && a.substr(0, 2) == "--") {
            if (w.unknown.empty()) w.unknown = a;
        } else {
            w.positional.push_back(a);
        }
    }
    return w;
}

bool loadValid(const std::string &path, Library &library, Table &table, int &status) {
    std::string why;
    if (!probePlugin(path, defaultStepSeconds, why)) {
        status = error(why);
        return false;
    }
    if (!library.open(path, why)) {
        status = error(why);
        return false;
    }
    table = readTable(library.entry());
    checkExecutable(library, table.snapshot, table.verdict);
    if (!table.verdict.holds()) {
        status = error(path + ": the table breaks the host interface: " + table.verdict.firstProblem() +
                       " (zdl check lists every rule)");
        return false;
    }
    return true;
}

}  // namespace zdl
