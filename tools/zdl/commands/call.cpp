#include <algorithm>
#include <cstdio>

#include "commands/commands.hpp"
#include "batch/evaluate.hpp"
#include "batch/stream.hpp"
#include "host/fault.hpp"
#include "host/fpstate.hpp"
#include "text/io.hpp"
#include "report/escape.hpp"

namespace zdl {

namespace {
std::string callHelp() {
    std::string help =
        "Usage: zdl call PLUGIN FUNCTION [ARG...] [--hex] [--round MODE]";
    if (hasX87Precision()) help += " [--precision BITS]";
    help +=
        "\n"
        "\n"
        "With arguments, calls FUNCTION once and prints its value. Without them,\n"
        "reads standard input: one call per line, the arguments separated by white\n"
        "space or a comma, and prints one value per line. A blank line gives an\n"
        "empty line, so that output lines match input lines; a byte-order mark at\n"
        "the start is skipped; lines hold at most 1048576 bytes before their\n"
        "newline. A function of no arguments is called once.\n"
        "\n"
        "Arguments are decimal or hexadecimal floats (0x1p-1074), inf, -inf, nan,\n"
        "with an optional sign; past the range of a double they read as the double\n"
        "they round to (1e999 as inf, 1e-400 as 0). Values are printed in the\n"
        "shortest form that reads back to the same double (98.60000000000001, -0,\n"
        "inf, nan); --hex prints them as hexadecimal floats (0x1.9p+6), and a NaN\n"
        "with its sign and payload (nan(0x8000000000000)), for exact comparison.\n"
        "\n"
        "The routine runs as a host thread's defaults have it (round to nearest";
    help += hasX87Precision() ? ", x87\nprecision 53 bits" : "";
    help +=
        "); --round nearest|up|down|zero calls it in another\n"
        "rounding mode";
    help += hasX87Precision() ? ", --precision 24|53|64 with another x87 precision" : "";
    help +=
        ". Every call starts\n"
        "under these settings, whatever the call before it left. A fault in the\n"
        "routine (a bad pointer, a floating-point trap, a stack overflow) is\n"
        "reported with its line, exit status 2, after the results of the lines\n"
        "before it.\n"
        "\n"
        "ZDL_THREADS=N computes batch input on N threads, 1 to 16 (default: one per\n"
        "processor, at most 8); any other value is an error.\n"
        "\n"
        "  zdl call build/native/Tamberlo.so KEX_Far2Cel 212\n"
        "  printf '3 4\\n5,12\\n' | zdl call build/native/Tamberlo.so KEX_PolarR\n";
    return help;
}

// Edits (insertions, deletions, substitutions) between a and b, ignoring
// case.
std::size_t distance(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) != lower(b[j - 1]))});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// "has no function 'KEX_Far2Ce'; did you mean KEX_Far2Cel? Its functions: ..."
std::string unknownFunction(const std::string &path, const std::string &name, const Snapshot &table) {
    std::string m = printable(path) + " has no function " + quote(name);
    // The closest names, within a third of the name's length (at least 2).
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::size_t best = limit + 1;
    std::vector<const Function *> closest;
    for (const Function &g : table.functions) {
        if (!g.nameOk || g.name.size() > name.size() + limit + 64) continue;
        std::size_t d = distance(name, g.name);
        if (d < best) {
            best = d;
            closest.clear();
        }
        if (d == best && closest.size() < 3) closest.push_back(&g);
    }
    if (!closest.empty()) {
        m += "; did you mean ";
        for (std::size_t i = 0; i < closest.size(); ++i)
            m += (i ? i + 1 == closest.size() ? " or " : ", " : "") + printable(closest[i]->name);
        m += "?";
    }
    m += closest.empty() ? "; its functions: " : " Its functions: ";
    if (table.functions.empty()) return m + "none";
    for (std::size_t i = 0; i < table.functions.size(); ++i) {
        const Function &g = table.functions[i];
        m += i ? ", " : "";
        // An empty name is shown as one; an unreadable one by its position.
        m += !g.nameOk ? "(function " + std::to_string(g.position) + ")" : g.name.empty() ? "''" : printable(g.name);
    }
    return m;
}

bool parseSettings(const Words &w, CallSettings &settings, std::string &problem) {
    if (w.hasRound) {
        static const struct {
            const char *name;
            Rounding mode;
        } modes[] = {{"nearest", Rounding::nearest}, {"up", Rounding::up}, {"down", Rounding::down}, {"zero", Rounding::zero}};
        bool known = false;
        for (const auto &m : modes)
            if (w.round == m.name) {
                settings.rounding = m.mode;
                known = true;
            }
        if (!known) {
            problem = "--round takes nearest, up, down or zero, not " + quote(w.round);
            return false;
        }
    }
    if (w.hasPrecision) {
        if (!hasX87Precision()) {
            problem = "--precision is the x87 precision of 32-bit Windows; this build has none";
            return false;
        }
        if (w.precision != "24" && w.precision != "53" && w.precision != "64") {
            problem = "--precision takes 24, 53 or 64, not " + quote(w.precision);
            return false;
        }
        settings.precision = static_cast<unsigned>(std::stoi(w.precision));
    }
    return true;
}
}  // namespace

int callCommand(int argc, char **argv) {
    Words w = split(argc, argv, 2, false, true);
    if (w.help) return say(callHelp()), exitOk;
    if (!w.unknown.empty()) return usage("unknown option " + w.unknown, "call");
    if (w.positional.size() < 2) return usage("call takes PLUGIN and FUNCTION", "call");
    CallSettings settings;
    std::string problem;
    if (!parseSettings(w, settings, problem)) return usage(problem, "call");
    unsigned threads = 0;
    if (!threadsFromEnvironment(threads, problem)) return error(problem);
    const std::string path(w.positional[0]);
    const std::string name(w.positional[1]);
    Library library;
    Table table;
    int status = exitOk;
    if (!loadValid(path, library, table, status)) return status;

    const Function *f = table.snapshot.find(name);
    if (f == nullptr) return error(unknownFunction(path, name, table.snapshot));

    useHostDefaults();
    catchCallbackFaults();
    std::vector<std::string_view> args(w.positional.begin() + 2, w.positional.end());
    if (args.empty() && f->descriptor.argumentCount > 0) {
        Outcome o = evaluateStream(*f, w.hex, 0, 1, threads, &settings);
        if (o.brokenPipe) endOnBrokenPipe();
        return o.status ? error(o.message) : exitOk;
    }
    std::string result;
    Outcome o = evaluateOnce(*f, args, w.hex, result, &settings);
    if (o.status) return error(o.message);
    say(result + "\n");
    return exitOk;
}

}  // namespace zdl
