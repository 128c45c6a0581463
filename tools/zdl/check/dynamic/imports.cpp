// imports: neither GetZDLFunctions nor a callback calls a function that may
// allocate (memory from mmap or VirtualAlloc included), start a thread or a
// process, open a file or load a library.
//
// The calls are counted: before GetZDLFunctions first runs, the child points
// every slot through which the plug-in reaches another library (its GOT on
// Linux, its import address table on Windows) at a counting stub
// (host/interpose), unless the function is one known to need no such work
// (the math library, memcpy and the like). A stub notes each call made while
// a plug-in function runs on that thread, and forwards it. The rule then
// calls every callback once more itself, so that it judges them even in a
// child started past the other rules, and reports each function and what it
// called.
//
// imports-uncalled (a note): an import of such a function that no call
// showed. The C runtime's start-up and exit code may be its only caller (a
// MinGW DLL built with it imports calloc, free and LoadLibraryA), or a path
// the rules' arguments did not take.
//
// Not seen anywhere: system calls the plug-in makes itself, functions it
// finds by dlsym or GetProcAddress, calls from code it loaded or threads it
// started, and what the libraries it calls do in turn.
#include <algorithm>
#include <map>

#include "check/dynamic/dynamic.hpp"

namespace zdl {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

// The bare name of an import: without "library!" and "@version".
std::string bareName(std::string name) {
    std::size_t bang = name.rfind('!');
    if (bang != std::string::npos) name = name.substr(bang + 1);
    std::size_t at = name.find('@');
    if (at != std::string::npos) name = name.substr(0, at);
    return name;
}

std::string times(unsigned long n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

const char *slotKind() {
#if defined(_WIN32)
    return "import address table";
#else
    return "GOT";
#endif
}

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
    const Interposition &ip = c.interposition;
    if (!ip.tried) {
        verdict.results[ruleImports].skip("skipped: calls are not counted on this platform");
        return;
    }
    if (!ip.ok) {
        verdict.fail(ruleImports, "the image's imports cannot be interposed: " + ip.why);
        return;
    }
    for (const Function *f : c.functions()) {
        const std::vector<double> args = sampleArguments(*f).front();
        c.at(ruleImports, callText(*f, args.data()) + ", its calls counted");
        invoke(*f, args.data());
    }
    // Each function and what it called, in the order first seen.
    std::vector<std::string> order;
    std::map<std::string, std::string> called;
    for (const interpose::Call &k : interpose::calls()) {
        std::string &text = called[k.function];
        if (text.empty()) order.push_back(k.function);
        text += (text.empty() ? "" : ", ") + k.callee + " " + times(k.count);
    }
    std::string detail;
    for (const std::string &function : order)
        detail += (detail.empty() ? "" : "; ") + function + " called " + called[function];
    if (!detail.empty()) {
        verdict.fail(ruleImports, detail);
        return;
    }
    verdict.results[ruleImports].hold("calls counted through " + std::to_string(ip.slots) + " interposed " +
                                      slotKind() + " slot" + (ip.slots == 1 ? "" : "s") +
                                      " while GetZDLFunctions and every callback ran: none");
#endif
}

void checkUncalledImports(const DynamicContext &c, Verdict &verdict) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)c;
    verdict.results[noteUncalledImports].skip("skipped: zdl is built with a sanitizer, whose runtime the image imports");
#else
    c.at(noteUncalledImports, "reading the image's imports");
    std::vector<std::string> names;
    if (!c.library.imports(names)) {
        verdict.fail(noteUncalledImports, "the image's import tables cannot be read");
        return;
    }
    std::vector<std::string> callees;
    for (const interpose::Call &k : interpose::calls()) callees.push_back(k.callee);
    std::string list;
    std::size_t count = 0;
    for (const std::string &name : names) {
        const std::string bare = bareName(name);
        if (interpose::allowed(bare) || std::count(callees.begin(), callees.end(), bare)) continue;
        if (++count <= 12) list += (list.empty() ? "" : ", ") + name;
    }
    if (count > 12) list += " and " + std::to_string(count - 12) + " more";
    if (count) {
        verdict.fail(noteUncalledImports, "the image imports " + list + ", not seen called");
        return;
    }
    verdict.results[noteUncalledImports].hold();
#endif
}

}  // namespace zdl
