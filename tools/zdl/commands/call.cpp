#include "commands/commands.hpp"
#include "evaluate.hpp"
#include "host/fault.hpp"
#include "host/fpstate.hpp"
#include "report/escape.hpp"

#include <cstdio>

namespace zdl {

namespace {
const char callHelp[] =
    "Usage: zdl call PLUGIN FUNCTION [ARG...] [--hex]\n"
    "\n"
    "With arguments, calls FUNCTION once and prints its value. Without them,\n"
    "reads standard input: one call per line, the arguments separated by white\n"
    "space or a comma, and prints one value per line (a function of no\n"
    "arguments is called once).\n"
    "\n"
    "Arguments are decimal or hexadecimal floats (0x1p-1074), inf, -inf, nan,\n"
    "with an optional sign. Values are printed in the shortest form that reads\n"
    "back to the same double (98.60000000000001, -0, inf, nan); --hex prints\n"
    "them as hexadecimal floats (0x1.9p+6) for exact comparison.\n"
    "\n"
    "  zdl call build/native/Tamberlo.so KEX_Far2Cel 212\n"
    "  printf '3 4\\n5,12\\n' | zdl call build/native/Tamberlo.so KEX_PolarR\n";
}  // namespace

int callCommand(int argc, char **argv) {
    Words w = split(argc, argv, 2, false, true);
    if (w.help) return say(callHelp), exitOk;
    if (!w.unknown.empty()) return usage("unknown option " + w.unknown, "call");
    if (w.positional.size() < 2) return usage("call takes PLUGIN and FUNCTION", "call");
    const std::string path(w.positional[0]);
    const std::string name(w.positional[1]);
    Library library;
    Table table;
    int status = exitOk;
    if (!loadValid(path, library, table, status)) return status;

    const Function *f = table.snapshot.find(name);
    if (f == nullptr) {
        std::string names;
        for (const Function &g : table.snapshot.functions) names += (names.empty() ? "" : ", ") + g.name;
        return error(path + " has no function '" + printable(name) + "'; its functions: " +
                     (names.empty() ? "none" : names));
    }

    useHostDefaults();
    catchCallbackFaults();
    std::vector<std::string_view> args(w.positional.begin() + 2, w.positional.end());
    if (args.empty() && f->descriptor.argumentCount > 0) {
        std::fflush(stdout);
        Outcome o = evaluateStream(*f, w.hex, 0, 1);
        return o.status ? error(o.message) : exitOk;
    }
    std::string result;
    Outcome o = evaluateOnce(*f, args, w.hex, result);
    if (o.status) return error(o.message);
    say(result + "\n");
    return exitOk;
}

}  // namespace zdl
