#include "commands/commands.hpp"
#include "report/report.hpp"

namespace zdl {

namespace {
std::string checkHelp() {
    std::string help =
        "Usage: zdl check PLUGIN\n"
        "\n"
        "Holds the plug-in's table against the host interface and prints one line\n"
        "per rule, \"ok\" or \"FAIL\" and the first offence. Exit status 0 when\n"
        "every rule holds, 1 otherwise, 2 when the plug-in cannot be loaded.\n"
        "\n"
        "The rules, by id:\n";
    for (const RuleInfo &r : rules())
        help += "  " + std::string(r.id) + std::string(18 - std::string(r.id).size(), ' ') + r.text + "\n";
    return help + "\n  zdl check build/native/Tamberlo.so\n";
}
}  // namespace

int checkCommand(int argc, char **argv) {
    Words w = split(argc, argv, 2, false, false);
    if (w.help) return say(checkHelp()), exitOk;
    if (!w.unknown.empty()) return usage("unknown option " + w.unknown, "check");
    if (w.positional.size() != 1) return usage("check takes one PLUGIN", "check");
    const std::string path(w.positional[0]);
    Library library;
    Table table;
    int status = exitOk;
    if (!load(path, library, table, status)) return status;
    say(checkText(table.verdict));
    return table.verdict.holds() ? exitOk : exitRuleBroken;
}

}  // namespace zdl
