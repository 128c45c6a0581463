// zdl: loads a Zindrel plug-in as the host does, lists its functions, calls
// them and holds its table against the host interface. Each command lives in
// commands/.
#include <string>
#include <string_view>
#include <vector>

#include <new>

#include "commands/commands.hpp"
#include "text/io.hpp"
#include "report/escape.hpp"
#include "sandbox/sandbox.hpp"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
#  include <shellapi.h>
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
    "  zdl compare A B [--json]           two plug-ins' results, bit for bit, in every setting\n"
    "  zdl bench PLUGIN [NAME...]         what each call costs, in nanoseconds\n"
    "  zdl COMMAND --help                 more about one command\n"
    "  zdl --help | --version\n"
    "\n"
    "PLUGIN is the path of the shared library. A name without a folder is the\n"
    "file in the current folder; the library search path is never used.\n"
    "\n"
    "Exit status: 0 done, 1 check found a broken rule or compare a difference, 2 an\n"
    "error (on standard error).\n";

int run(int argc, char **argv) {
    using namespace zdl;
    std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") return say(mainHelp), exitOk;
    if (command == "--version") return say("zdl " ZDL_VERSION "\n"), exitOk;
    if (command == "list") return listCommand(argc, argv);
    if (command == "call") return callCommand(argc, argv);
    if (command == "check") return checkCommand(argc, argv);
    if (command == "compare") return compareCommand(argc, argv);
    if (command == "bench") return benchCommand(argc, argv);
    return usage("unknown command '" + printable(std::string(command)) + "'", nullptr);
}

#if defined(_WIN32)
// The command line as UTF-8, from the wide one: the words a C runtime hands
// main() are in the ANSI code page, which mangles a name such as 日本.dll.
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> words;
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr) return words;
    for (int i = 0; i < n; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), size, nullptr, nullptr);
        word.resize(word.size() - 1);  // the NUL
        words.push_back(std::move(word));
    }
    LocalFree(wide);
    return words;
}
#endif

}  // namespace

int main(int argc, char **argv) {
    using namespace zdl;
    holdStandardDescriptors();
#if defined(_WIN32)
    // The same bytes on every build: zdl writes with the system's own calls,
    // so lines end in \n on both streams, and reads in binary.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> words = utf8Arguments();
    std::vector<char *> pointers;
    for (std::string &w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    if (!words.empty()) {
        argc = static_cast<int>(words.size());
        argv = pointers.data();
    }
#endif
    if (argc < 2) return usage("no command given", nullptr);
    std::string_view command = argv[1];
    // The sandbox's child, started by zdl itself (Windows).
    if (command == "--sandbox-child") return sandboxChildMain(argc, argv);
    try {
        return finish(run(argc, argv));
    } catch (const std::bad_alloc &) {
        return error("out of memory");
    }
}
