// zdl: loads a Zindrel plug-in as the host does, lists its functions, calls
// them and holds its table against the host interface. Each command lives in
// commands/.
#include <string>
#include <string_view>

#include <new>

#include "commands/commands.hpp"
#include "report/escape.hpp"
#include "sandbox/sandbox.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

#ifndef ZDL_VERSION
#  define ZDL_VERSION "0"
#endif

namespace {

const char mainHelp[] =
    "zdl: loads a Zindrel plug-in as the host does, lists it, calls it, checks it.\n"
    "\n"
    "Usage:\n"
    "  zdl list PLUGIN [--json]           the functions, in table order\n"
    "  zdl call PLUGIN FUNCTION [ARG...]  evaluate a function once, or once per input line\n"
    "  zdl check PLUGIN [--json]          hold the plug-in against the host interface\n"
    "  zdl COMMAND --help                 more about one command\n"
    "  zdl --help | --version\n"
    "\n"
    "PLUGIN is the path of the shared library. A name without a folder is the\n"
    "file in the current folder; the library search path is never used.\n"
    "\n"
    "Exit status: 0 done, 1 check found a broken rule, 2 an error (on standard error).\n";

int run(int argc, char **argv) {
    using namespace zdl;
    std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return say(mainHelp), exitOk;
    if (command == "--version") return say("zdl " ZDL_VERSION "\n"), exitOk;
    if (command == "list") return listCommand(argc, argv);
    if (command == "call") return callCommand(argc, argv);
    if (command == "check") return checkCommand(argc, argv);
    return usage("unknown command '" + printable(std::string(command)) + "'", nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    using namespace zdl;
#if defined(_WIN32)
    // The same bytes on every build: lines end in \n, input and output alike.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) return usage("no command given", nullptr);
    std::string_view command = argv[1];
    // The sandbox's child, started by zdl itself (Windows).
    if (command == "--sandbox-child") return sandboxChildMain(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return error("out of memory");
    }
}
