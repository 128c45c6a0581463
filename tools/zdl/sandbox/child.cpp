// The child's side of the sandbox: load, read, judge and, for check, run
// the dynamic rules, reporting each step before it is taken.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "check/dynamic/dynamic.hpp"
#include "host/fpstate.hpp"
#include "sandbox/sandbox.hpp"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace zdl {

namespace {

#if defined(_WIN32)
// A fault the plug-in does not handle ends the child at once with the
// exception's code, without a debugger or a dialog.
LONG WINAPI endOnFault(EXCEPTION_POINTERS *e) {
    TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// The static rules and `executable` hold (notes aside): the functions may be called.
bool tableHolds(const Verdict &v) {
    for (int r = 0; r <= ruleExecutable; ++r)
        if (ruleInfo(Rule(r)).weight == Weight::rule && !v.holds(Rule(r))) return false;
    return true;
}

}  // namespace

void childWork(const std::string &path, const SandboxOptions &options, Reporter &reporter) {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnFault);
#else
    // A fault in the plug-in ends the child with its own signal, whatever
    // handler zdl (or a sanitizer's runtime) installed before the fork.
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(s, SIG_DFL);
#endif
    useHostDefaults();
    reporter.start(options.filter);
    reporter.at(-1, "loading the library");
    Library library;
    std::string why;
    if (!library.open(path, why)) {
        reporter.error(why);
        reporter.done();
        return;
    }
    // The key comes only now, after the plug-in's own start-up code ran.
    if (!reporter.loaded(options.keyHandle)) return;
    Reporter::active = &reporter;
    // The calls GetZDLFunctions and the callbacks make are counted from
    // here on, for `imports`; a child that starts past that rule does
    // without.
    Interposition interposition;
    if (options.mode == SandboxMode::check && options.firstRule <= ruleImports && interpose::available()) {
        reporter.at(ruleImports, "interposing the image's imports");
        interposition.tried = true;
        interposition.ok = interpose::install(reinterpret_cast<const void *>(library.entry()),
                                              interposition.slots, interposition.why);
    }
    reporter.at(ruleEntryRuns, "GetZDLFunctions");
    Table table = readTable(library.entry());
    Verdict &v = table.verdict;
    // A call the filter refused fails the rule that was running, the first
    // time in this child (the plug-in's start-up code counts for `entry`).
    bool refusalReported = false;
    auto refusal = [&](Rule rule, const std::string &context) {
        const std::string what = takeRefusedCall();
        if (what.empty() || refusalReported) return;
        refusalReported = true;
        v.fail(rule, context + ": " + what);
    };
    refusal(ruleEntryRuns, "GetZDLFunctions");
    reporter.at(ruleInImage, "reading where the table's records lie");
    checkInImage(library, table.snapshot, v);
    reporter.at(ruleExecutable, "reading where the callbacks lie");
    checkExecutable(library, table.snapshot, v);
    const int first = options.firstRule;
    for (int r = 0; r <= ruleExecutable; ++r)
        if (r >= first) reporter.result(r, v.results[r]);
    if (options.mode == SandboxMode::probe) {
        reporter.done();
        return;
    }
    DynamicContext c{path, library, table, reporter, interposition};
    c.specialInputs = first != ruleSpecialValues + 1;
    using Check = void (*)(const DynamicContext &, Verdict &);
    const struct {
        Rule rule;
        Check check;
    } dynamic[] = {
        {ruleSpecialValues, checkSpecialValues}, {ruleFpControl, checkFpControl},
        {ruleX87Stack, checkX87Stack},           {ruleRegisters, checkRegisters},
        {ruleArguments, checkArguments},         {ruleResultWritten, checkResultWritten},
        {ruleDeterministic, checkDeterministic}, {ruleImports, checkImports},
        {noteUncalledImports, checkUncalledImports}, {ruleReload, checkReload},
    };
    const bool callable = tableHolds(v);
    // How long each function's calls took, after each rule.
    auto sendTimes = [&] {
        unsigned long long calls[channel::maxPositions], micros[channel::maxPositions];
        takeCallTimes(calls, micros);
        for (const Function &f : table.snapshot.functions)
            if (f.position >= 1 && f.position <= channel::maxPositions && calls[f.position - 1])
                reporter.timing(f.position, f.name, calls[f.position - 1], micros[f.position - 1]);
    };
    for (const auto &d : dynamic) {
        if (d.rule < first) continue;
        if (!callable) {
            v.results[d.rule].skip("not run: the table breaks a rule above");
        } else {
            useHostDefaults();
            d.check(c, v);
            refusal(d.rule, reporter.lastContext());
        }
        sendTimes();
        reporter.result(d.rule, v.results[d.rule]);
    }
    reporter.done();
}

int sandboxChildMain(int argc, char **argv) {
    // zdl --sandbox-child HANDLE KEYHANDLE MODE FIRST PATH
    if (argc != 7) return 2;
    SandboxOptions options;
    options.keyHandle = std::strtoll(argv[3], nullptr, 10);
    options.mode = std::strcmp(argv[4], "check") == 0 ? SandboxMode::check : SandboxMode::probe;
    options.firstRule = std::atoi(argv[5]);
    Reporter reporter(std::strtoll(argv[2], nullptr, 10));
    childWork(argv[6], options, reporter);
    return 0;
}

}  // namespace zdl
