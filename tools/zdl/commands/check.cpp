#include <charconv>

#include "check/run.hpp"
#include "commands/commands.hpp"
#include "report/escape.hpp"
#include "report/report.hpp"

namespace zdl {

namespace {
std::string checkHelp() {
    std::string help =
        "Usage: zdl check PLUGIN [--json] [--strict] [--time-limit SECONDS]\n"
        "\n"
        "Holds the plug-in against the host interface: its table as read, then\n"
        "its code as run, in a child process, so that a fault, a hang or an exit\n"
        "in the plug-in fails a rule and never ends zdl. Prints one line per rule:\n"
        "\"ok\", \"FAIL\", \"note\" (what only a host decides) or \"skip\", its text and\n"
        "the first offence. --json prints the same as one JSON document. --strict\n"
        "counts notes as failures. --time-limit sets how long the child may go\n"
        "without a sign of life (default 20 seconds; every callback that returns\n"
        "is one) before it counts as a hang.\n"
        "\n"
        "Exit status 0 when every rule holds, 1 when one breaks, 2 when the\n"
        "plug-in cannot be loaded.\n"
        "\n"
        "The rules, by id:\n";
    for (const RuleInfo &r : rules()) {
        std::string id = r.id;
        help += "  " + id + std::string(id.size() < 16 ? 16 - id.size() : 1, ' ') +
                (r.weight == Weight::note ? "(note) " : "") + r.text + "\n";
    }
    return help + "\n  zdl check build/native/Tamberlo.so\n";
}
}  // namespace

int checkCommand(int argc, char **argv) {
    Words w = split(argc, argv, 2, true, false, true);
    if (w.help) return say(checkHelp()), exitOk;
    if (!w.unknown.empty()) return usage("unknown option " + w.unknown, "check");
    if (w.positional.size() != 1) return usage("check takes one PLUGIN", "check");
    double seconds = defaultStepSeconds;
    if (!w.timeLimit.empty()) {
        auto [end, ec] = std::from_chars(w.timeLimit.data(), w.timeLimit.data() + w.timeLimit.size(), seconds);
        if (ec != std::errc() || end != w.timeLimit.data() + w.timeLimit.size() || !(seconds > 0) ||
            seconds > 3600)
            return usage("--time-limit takes seconds, more than 0 and at most 3600", "check");
    }
    const std::string path(w.positional[0]);
    Verdict verdict;
    verdict.strict = w.strict;
    std::string why;
    if (!runCheck(path, seconds, verdict, why)) return error(printable(why));
    const int status = verdict.holds() ? exitOk : exitRuleBroken;
    say(w.json ? checkJson(path, verdict, status) : checkText(verdict));
    return status;
}

}  // namespace zdl
