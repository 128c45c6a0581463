// Running a plug-in in a child process, so that whatever it does (a fault,
// a hang, an exit) ends the child and becomes a finding, never the end of zdl.
//
// The child is zdl itself: forked on Linux, started again on Windows (with
// the hidden command --sandbox-child). It loads the plug-in, reads and judges
// its table and, for check, runs the dynamic rules, and tells the parent
// through a pipe, one record a line:
//
//   at RULE CONTEXT       what it is about to do (RULE -1: loading the library)
//   rule RULE OUTCOME FAILURES DETAIL
//   error MESSAGE         the library cannot be used (not loadable, no entry)
//   done
//
// fields separated by tabs, with \, tab and newline escaped. The parent
// allows each step a time limit: a step is what follows one "at".
#pragma once

#include <string>
#include <vector>

#include "check/registry.hpp"

namespace zdl {

enum class SandboxMode {
    probe,  // list and call: the static rules and `executable`
    check,  // every rule, from a given one on
};

// How the child ended, and what it said.
struct ChildReport {
    enum class End { finished, died, hung, failedToStart } end = End::failedToStart;
    std::string death;  // "signal 11 (SIGSEGV)", "exception 0xc0000005 (access violation)", "exit status 3"
    int lastRule = -1;  // the rule of the last "at" (-1: loading)
    std::string lastContext;
    bool sawAt = false;
    std::vector<std::pair<int, RuleResult>> results;
    bool errored = false;
    std::string error;
};

struct SandboxOptions {
    SandboxMode mode = SandboxMode::probe;
    int firstRule = 0;        // check: rules before it are not reported
    double stepSeconds = 10;  // time limit of one step
};

ChildReport runSandboxed(const std::string &path, const SandboxOptions &options);

// The child's side.
class Reporter {
public:
    explicit Reporter(long long handle) : handle_(handle) {}
    void at(int rule, const std::string &context);
    void result(int rule, const RuleResult &r);
    void error(const std::string &message);
    void done();

private:
    void send(const std::string &line);
    long long handle_;  // a file descriptor, or a Windows HANDLE
};

// What the child does: load, read, judge, report.
void childWork(const std::string &path, const SandboxOptions &options, Reporter &reporter);

// Windows: main() hands "zdl --sandbox-child HANDLE MODE FIRST STEP PATH" here.
int sandboxChildMain(int argc, char **argv);

// The protocol's escaping, exposed for the tests.
std::string escapeField(const std::string &text);
std::string unescapeField(const std::string &text);

}  // namespace zdl
