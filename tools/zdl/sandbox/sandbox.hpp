// Running a plug-in in a child process, so that whatever it does (a fault,
// a hang, an exit, a fork, a flood of bytes) ends the child and becomes a
// finding, never the end of zdl.
//
// The child is zdl itself: forked on Linux, started again on Windows (with
// the hidden command --sandbox-child). It keeps no descriptor or handle but
// its channel to the parent (and, until the plug-in has loaded, the pipe the
// key comes through), loads the plug-in, reads and judges its table and, for
// check, runs the dynamic rules, and tells the parent through the channel
// what it is about to do and what it found (the records: channel.hpp).
//
// The parent allows the child a time limit, counted from its last record:
// it writes one before each step, and a callback that returns is a sign of
// life (sent when the last record is 100 ms old). At the limit, at a record
// the protocol does not allow and at the end, the child and every process
// it started are killed, and the channel is read no further: on Linux zdl
// is the subreaper of its children's descendants (and the child leads a
// process group of its own), on Windows the child runs in a Job object that
// kills it when closed and allows it no second process. On Linux the child
// also runs under a seccomp filter from before the plug-in loads
// (sandbox/filter.cpp).
#pragma once

#include <string>
#include <vector>

#include "check/registry.hpp"
#include "sandbox/channel.hpp"

namespace zdl {

enum class SandboxMode {
    probe,  // list and call: the static rules and `executable`
    check,  // every rule, from a given one on
};

// How the child ended, and what it said.
struct ChildReport {
    enum class End { finished, died, hung, violated, failedToStart } end = End::failedToStart;
    std::string death;  // "signal 11 (SIGSEGV)", "exception 0xc0000005 (access violation)", "exit status 3"
    int lastRule = -1;  // the rule of the last "at" (-1: loading)
    std::string lastContext;
    bool sawAt = false;
    std::vector<std::pair<int, RuleResult>> results;
    std::vector<CallTiming> timings;
    bool errored = false;
    std::string error;
    std::string violation;  // with End::violated: what broke the channel's protocol
    bool filtered = false;  // the child said, before the plug-in loaded, that its filter is on
};

struct SandboxOptions {
    SandboxMode mode = SandboxMode::probe;
    int firstRule = 0;        // check: rules before it are not reported
    double stepSeconds = 10;  // time limit of one step
    long long keyHandle = -1;  // the child's: where the key comes from
    std::string filter = "none on this system";  // the child's: "on", or why not
};

ChildReport runSandboxed(const std::string &path, const SandboxOptions &options);

// The child's side of the channel. Records are numbered in order; those
// after loaded() carry the key the parent sends then.
class Reporter {
public:
    explicit Reporter(long long handle) : handle_(handle) {}
    void start(const std::string &filter);
    void at(int rule, const std::string &context);
    void result(int rule, const RuleResult &r);
    void error(const std::string &message);
    // The library is loaded: tells the parent, then waits for the key on
    // `keyHandle` and closes it. False when no key came.
    bool loaded(long long keyHandle);
    void timing(int position, const std::string &name, unsigned long long calls, unsigned long long micros);
    void done();
    const std::string &lastContext() const { return context_; }
    // A callback returned: a sign of life, at most every 100 ms.
    void alive();

    // The child's reporter while dynamic rules call callbacks, or null.
    static Reporter *active;

private:
    void send(const std::vector<std::string> &fields);
    long long handle_;  // a file descriptor, or a Windows HANDLE
    unsigned long long next_ = 0;
    std::string key_;
    std::string context_;  // of the last "at"
};

// One callback call, timed for the parent and counted as a sign of life:
// constructed before the call, destroyed after it returned.
class CallWatch {
public:
    explicit CallWatch(int position);
    ~CallWatch();
    CallWatch(const CallWatch &) = delete;
    CallWatch &operator=(const CallWatch &) = delete;

private:
    int position_;
    long long start_;
};
// The calls timed since the last take, by position (1 to 20); resets them.
void takeCallTimes(unsigned long long calls[channel::maxPositions], unsigned long long micros[channel::maxPositions]);

// Linux: the seccomp filter of the child (sandbox/filter.cpp). False with
// `why` where the system refuses it (under an emulator such as qemu-user).
bool enterFilter(std::string &why);
// The first call the filter refused since the last take, as a phrase
// ("a system call the checker refuses (a new process, ...)"), or empty.
std::string takeRefusedCall();

// What the child does: load, read, judge, report.
void childWork(const std::string &path, const SandboxOptions &options, Reporter &reporter);

// Windows: main() hands "zdl --sandbox-child HANDLE KEYHANDLE MODE FIRST PATH" here.
int sandboxChildMain(int argc, char **argv);

// The protocol's escaping, exposed for the tests.
std::string escapeField(const std::string &text);
std::string unescapeField(const std::string &text);

}  // namespace zdl
