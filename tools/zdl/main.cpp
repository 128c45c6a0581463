// zdl: loads a Zindrel plug-in as the host does, lists its functions, calls
// them and holds its table against the host interface.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "evaluate.hpp"
#include "fpstate.hpp"
#include "io.hpp"
#include "plugin.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

#ifndef ZDL_VERSION
#  define ZDL_VERSION "0"
#endif

namespace {

using namespace zdl;

constexpr int exitOk = 0;
constexpr int exitRuleBroken = 1;
constexpr int exitError = 2;

const char mainHelp[] =
    "zdl: loads a Zindrel plug-in as the host does, lists it, calls it, checks it.\n"
    "\n"
    "Usage:\n"
    "  zdl list PLUGIN [--json]           the functions, in table order\n"
    "  zdl call PLUGIN FUNCTION [ARG...]  evaluate a function once, or once per input line\n"
    "  zdl check PLUGIN                   hold the table against the host interface\n"
    "  zdl COMMAND --help                 more about one command\n"
    "  zdl --help | --version\n"
    "\n"
    "PLUGIN is the path of the shared library. A name without a folder is the\n"
    "file in the current folder; the library search path is never used.\n"
    "\n"
    "Exit status: 0 done, 1 check found a broken rule, 2 an error (on standard error).\n";

const char listHelp[] =
    "Usage: zdl list PLUGIN [--json]\n"
    "\n"
    "Prints every function of the plug-in in table order: its position, name,\n"
    "typeCode, type codes and argument labels. --json prints the same as one\n"
    "JSON document.\n"
    "\n"
    "  zdl list build/native/Tamberlo.so\n";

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

const char checkHelp[] =
    "Usage: zdl check PLUGIN\n"
    "\n"
    "Holds the plug-in's table against the host interface and prints one line\n"
    "per rule, \"ok\" or \"FAIL\" and the first offence. Exit status 0 when\n"
    "every rule holds, 1 otherwise, 2 when the plug-in cannot be loaded.\n"
    "\n"
    "  zdl check build/native/Tamberlo.so\n";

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

// A command's words split into options and the rest. "--" ends the options;
// "-5" or "-inf" is an argument, not an option.
struct Words {
    std::vector<std::string_view> positional;
    bool help = false;
    bool json = false;
    bool hex = false;
    std::string unknown;
};

Words split(int argc, char **argv, int first, bool allowJson, bool allowHex) {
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
        } else if (options && a.size() > 2 && a.substr(0, 2) == "--") {
            if (w.unknown.empty()) w.unknown = a;
        } else {
            w.positional.push_back(a);
        }
    }
    return w;
}

// Loads the plug-in and reads its table; false after reporting why not.
bool load(const std::string &path, Library &library, Table &table, int &status) {
    std::string why;
    if (!library.open(path, why)) {
        status = error(why);
        return false;
    }
    table = readTable(library.entry());
    return true;
}

bool loadValid(const std::string &path, Library &library, Table &table, int &status) {
    if (!load(path, library, table, status)) return false;
    if (!table.holds()) {
        status = error(path + ": the table breaks the host interface: " + table.firstProblem() +
                       " (zdl check lists every rule)");
        return false;
    }
    return true;
}

// Text for the terminal: control bytes escaped, everything else as it is.
std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8Length(const std::string &text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    if (n == 3 && ((c == 0xe0 && byte(i + 1) < 0xa0) || (c == 0xed && byte(i + 1) >= 0xa0))) return 0;
    if (n == 4 && ((c == 0xf0 && byte(i + 1) < 0x90) || (c == 0xf4 && byte(i + 1) >= 0x90))) return 0;
    return n;
}

// A JSON string. The plug-in's text is 8-bit: valid UTF-8 passes as it is,
// any other byte is taken as Latin-1.
std::string jsonString(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (std::size_t n = utf8Length(text, i)) {
            out.append(text, i, n);
            i += n - 1;
        } else {
            out += "\\u00";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out + "\"";
}

std::string joined(const std::vector<uint32_t> &codes) {
    std::string s;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i) s += ' ';
        s += std::to_string(codes[i]);
    }
    return s.empty() ? "-" : s;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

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

    std::string out;
    if (w.json) {
        out = "{\n  \"plugin\": " + jsonString(path) + ",\n  \"count\": " +
              std::to_string(table.count) + ",\n  \"functions\": [";
        for (std::size_t i = 0; i < table.functions.size(); ++i) {
            const Function &f = table.functions[i];
            out += i ? ",\n" : "\n";
            out += "    {\"position\": " + std::to_string(f.position) +
                   ", \"name\": " + jsonString(f.name) +
                   ", \"argumentCount\": " + std::to_string(f.descriptor.argumentCount) +
                   ", \"labels\": [";
            for (std::size_t k = 0; k < f.labels.size(); ++k)
                out += (k ? ", " : "") + jsonString(f.labels[k]);
            out += "], \"typeCode\": " + std::to_string(f.descriptor.typeCode) +
                   ", \"typeCodes\": [";
            for (std::size_t k = 0; k < f.typeCodes.size(); ++k)
                out += (k ? ", " : "") + std::to_string(f.typeCodes[k]);
            out += "]}";
        }
        out += table.functions.empty() ? "]\n}\n" : "\n  ]\n}\n";
    } else {
        std::size_t nameWidth = 4;
        for (const Function &f : table.functions)
            nameWidth = std::max(nameWidth, printable(f.name).size());
        out = path + ": " + std::to_string(table.count) +
              (table.count == 1 ? " function\n" : " functions\n");
        out += " #  " + padded("name", nameWidth) + "  typeCode  type codes  arguments\n";
        for (const Function &f : table.functions) {
            std::string labels;
            for (std::size_t k = 0; k < f.labels.size(); ++k)
                labels += (k ? ", " : "") + printable(f.labels[k]);
            std::string position = std::to_string(f.position);
            out += std::string(position.size() < 2 ? 2 - position.size() : 0, ' ') + position +
                   "  " + padded(printable(f.name), nameWidth) + "  " +
                   padded(std::to_string(f.descriptor.typeCode), 8) + "  " +
                   padded(joined(f.typeCodes), 10) + "  " + (labels.empty() ? "-" : labels) +
                   "\n";
        }
    }
    say(out);
    return exitOk;
}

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

    const Function *f = table.find(name);
    if (f == nullptr) {
        std::string names;
        for (const Function &g : table.functions) names += (names.empty() ? "" : ", ") + g.name;
        return error(path + " has no function '" + printable(name) + "'; its functions: " +
                     (names.empty() ? "none" : names));
    }

    useHostDefaults();
    std::vector<std::string_view> args(w.positional.begin() + 2, w.positional.end());
    if (args.empty() && f->descriptor.argumentCount > 0) {
        std::fflush(stdout);
        Outcome o = evaluateStream(*f, w.hex, 0, 1);
        if (o.brokenPipe) endOnBrokenPipe();
        return o.status ? error(o.message) : exitOk;
    }
    std::string result;
    Outcome o = evaluateOnce(*f, args, w.hex, result);
    if (o.status) return error(o.message);
    say(result + "\n");
    return exitOk;
}

int checkCommand(int argc, char **argv) {
    Words w = split(argc, argv, 2, false, false);
    if (w.help) return say(checkHelp), exitOk;
    if (!w.unknown.empty()) return usage("unknown option " + w.unknown, "check");
    if (w.positional.size() != 1) return usage("check takes one PLUGIN", "check");
    const std::string path(w.positional[0]);
    Library library;
    Table table;
    int status = exitOk;
    if (!load(path, library, table, status)) return status;

    std::string out;
    for (int i = 0; i < ruleTotal; ++i) {
        const RuleResult &r = table.rules[i];
        out += r.failures ? "FAIL  " : "ok    ";
        out += ruleText(Rule(i));
        if (!r.detail.empty()) out += ": " + printable(r.detail);
        if (r.failures > 1) out += " (and " + std::to_string(r.failures - 1) + " more)";
        out += "\n";
    }
    say(out);
    return table.holds() ? exitOk : exitRuleBroken;
}

}  // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    // The same bytes on every build: lines end in \n, input and output alike.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) return usage("no command given", nullptr);
    std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return say(mainHelp), exitOk;
    if (command == "--version") return say("zdl " ZDL_VERSION "\n"), exitOk;
    if (command == "list") return listCommand(argc, argv);
    if (command == "call") return callCommand(argc, argv);
    if (command == "check") return checkCommand(argc, argv);
    return usage("unknown command '" + printable(std::string(command)) + "'", nullptr);
}
