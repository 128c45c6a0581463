// imports: neither GetZDLFunctions nor a callback allocates, starts a
// thread, opens a file or loads a library.
//
// On Linux the calls are counted: before GetZDLFunctions first runs, the
// child points the plug-in's GOT slots of such functions at counting stubs
// (host/interpose), which note each call made while a plug-in function runs
// on that thread, with its name, and forward it. The rule then calls every
// callback once more itself, so that it judges them even in a child started
// past the other rules, and reports each function and what it called. The
// image's imports of such functions are refused as well, called or not: a
// path the rule's arguments did not take may still reach them.
//
// On Windows, and in the sanitizers' builds, the imports alone are judged
// (the import directory; the undefined dynamic symbols). Not seen anywhere:
// system calls the plug-in makes itself, functions it finds by dlsym or
// GetProcAddress, memory from mmap or VirtualAlloc.
#include <algorithm>
#include <map>

#include "check/dynamic/dynamic.hpp"

namespace zdl {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// Windows's own, by the name after "library!".
const char *const refusedOnWindows[] = {
    "HeapAlloc", "HeapReAlloc", "GlobalAlloc", "LocalAlloc", "CoTaskMemAlloc", "_malloc_dbg",
    "CreateThread", "CreateRemoteThread", "_beginthread", "_beginthreadex",
    "CreateFileA", "CreateFileW", "CreateFile2", "OpenFile", "_open", "_wopen", "_wfopen",
    "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW", "LdrLoadDll",
};

// The bare name of an import: without "library!" and "@version".
std::string bareName(std::string name) {
    std::size_t bang = name.rfind('!');
    if (bang != std::string::npos) name = name.substr(bang + 1);
    std::size_t at = name.find('@');
    if (at != std::string::npos) name = name.substr(0, at);
    return name;
}

bool isRefused(const std::string &import) {
    const std::string name = bareName(import);
    return interpose::watched(name) ||
           std::any_of(std::begin(refusedOnWindows), std::end(refusedOnWindows),
                       [&](const char *r) { return name == r; });
}

std::string times(unsigned long n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

}  // namespace
#endif

void checkImports(const DynamicContext &c, Verdict &verdict) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized image imports the sanitizer's runtime, which intercepts
    // these very functions: neither its imports nor its calls say anything.
    (void)c;
    verdict.results[ruleImports].skip("skipped: zdl is built with a sanitizer, whose runtime the image imports");
    return;
#else
    c.at(ruleImports, "reading the image's imports");
    std::vector<std::string> names;
    if (!c.library.imports(names)) {
        verdict.fail(ruleImports, "the image's import tables cannot be read");
        return;
    }
    std::vector<std::string> imported;
    for (const std::string &name : names)
        if (isRefused(name)) imported.push_back(name);
    std::vector<std::string> problems;
    std::string remark;
    const Interposition &ip = c.interposition;
    if (ip.tried && !ip.ok) {
        problems.push_back("the image's imports cannot be interposed: " + ip.why);
    } else if (ip.tried) {
        for (const Function *f : c.functions()) {
            const std::vector<double> args = sampleArguments(*f).front();
            c.at(ruleImports, callText(*f, args.data()) + ", its calls counted");
            invoke(*f, args.data());
        }
        // Each function and what it called, in the order first seen.
        std::vector<std::string> order;
        std::map<std::string, std::string> called;
        std::vector<std::string> callees;
        for (const interpose::Call &k : interpose::calls()) {
            std::string &text = called[k.function];
            if (text.empty()) order.push_back(k.function);
            text += (text.empty() ? "" : ", ") + k.callee + " " + times(k.count);
            callees.push_back(k.callee);
        }
        for (const std::string &function : order) problems.push_back(function + " called " + called[function]);
        // What the image imports and no call showed.
        imported.erase(std::remove_if(imported.begin(), imported.end(),
                                      [&](const std::string &i) {
                                          return std::count(callees.begin(), callees.end(), bareName(i)) > 0;
                                      }),
                       imported.end());
        remark = "calls counted through " + std::to_string(ip.slots) + " interposed GOT slot" +
                 (ip.slots == 1 ? "" : "s") + " while GetZDLFunctions and every callback ran: none";
    } else {
        remark = "the image's imports read; calls not counted on this platform";
    }
    if (!imported.empty()) {
        std::string list;
        for (const std::string &i : imported) list += (list.empty() ? "" : ", ") + i;
        problems.push_back("the image imports " + list + (ip.tried && ip.ok ? " (not seen called)" : ""));
    }
    if (!problems.empty()) {
        std::string detail;
        for (const std::string &p : problems) detail += (detail.empty() ? "" : "; ") + p;
        verdict.fail(ruleImports, detail);
        return;
    }
    verdict.results[ruleImports].hold(remark);
#endif
}

}  // namespace zdl
