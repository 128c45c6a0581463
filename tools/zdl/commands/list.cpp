#include "commands/commands.hpp"
#include "report/report.hpp"

namespace zdl {

namespace {
const char listHelp[] =
    "Usage: zdl list PLUGIN [--json]\n"
    "\n"
    "Prints every function of the plug-in in table order: its position, name,\n"
    "typeCode, type codes and argument labels. --json prints the same as one\n"
    "JSON document.\n"
    "\n"
    "  zdl list build/native/Tamberlo.so\n";
}  // namespace

int listCommand(int argc, char **argv) {
    Words w = split(argc, argv, 2, true, false);
    if (w.help) return say(listHelp), exitOk;
    if (!w.unknown.empty()) return usage("unknown option " + w.unknown, "list");
    if (w.positional.size() != 1) return usage("list takes one PLUGIN", "list");
    const std::string path(w.positional[0]);
    Library library;
    Table table;
    int status = exitOk;
    if (!loadValid(path, library, table, status)) return status;
    say(w.json ? listJson(path, table.snapshot) : listText(path, table.snapshot));
    return exitOk;
}

}  // namespace zdl
