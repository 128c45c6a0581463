// zdl check against plug-ins that fight the checker itself: records forged
// into its channel, a flood of them, system calls the child may not make,
// processes that would outlive the check, and a callback that is slow but
// right.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run.hpp"

namespace zdl::test {
namespace {

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string line(const std::string &text, const std::string &head) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(head, 0) == 0) return l;
    return "";
}

const std::string entryFails = "FAIL  GetZDLFunctions returning, twice, without a fault, a hang or an exit: ";

// An environment variable of zdl's for one test, put back after it.
class Setting {
public:
    Setting(const char *name, const std::string &value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~Setting() { unsetenv(name_); }

private:
    const char *name_;
};

// Forged records through every descriptor, a record naming rule 30 before a
// fault, 80 MB of records: each fails the plug-in, zdl's memory stays small.
TEST(ZdlSandbox, WritingIntoTheChannelFailsThePlugin) {
    for (const char *name : {"forges_channel", "channel_fault", "channel_flood"}) {
        SCOPED_TRACE(name);
        Input in;
        in.measurePeak = true;
        Output r = zdl({"check", fixture(name)}, in);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(line(r.out, "FAIL"), entryFails + "GetZDLFunctions: wrote into the checker's channel "
                                                    "(a record that is not one of the checker's)")
            << r.out;
        EXPECT_FALSE(contains(r.out, "forged"));
        EXPECT_GT(r.peakKiB, 0);
        EXPECT_LT(r.peakKiB, 64 * 1024);
    }
}

// Under the filter, what a plug-in has no business doing fails (EPERM), and
// the rule that was running says so; a thread is allowed, and the child has
// no descriptor but its channel (and /dev/null for standard input and
// output) when the plug-in runs.
TEST(ZdlSandbox, TheFilterRefusesProcessesSignalsPtraceAndSockets) {
    const std::pair<const char *, const char *> refused[] = {
        {"fork", "a new process"}, {"execve", "a new process"}, {"kill", "a signal to another process"},
        {"ptrace", "ptrace"},      {"socket", "a socket"},
    };
    for (const auto &[what, kind] : refused) {
        SCOPED_TRACE(what);
        Setting doing("FIX_DO", what);
        Output r = zdl({"check", fixture("refused_calls")});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string failed = line(r.out, "FAIL");
        EXPECT_EQ(failed.rfind(entryFails + "GetZDLFunctions: a system call the checker refuses (" + kind + ", number ", 0),
                  0u)
            << r.out;
        EXPECT_TRUE(contains(failed, "), failed with EPERM")) << failed;
        // The table was handed back all the same, and judged.
        EXPECT_TRUE(contains(r.out, "ok    count within the table's 20 slots: 3 functions")) << r.out;
    }
    for (const char *what : {"thread", "descriptors"}) {
        SCOPED_TRACE(what);
        Setting doing("FIX_DO", what);
        Output r = zdl({"check", fixture("refused_calls")});
        EXPECT_TRUE(contains(r.out, "ok    GetZDLFunctions returning")) << r.out;
        EXPECT_TRUE(contains(r.out, "ok    count within the table's 20 slots: 3 functions")) << r.out;
        EXPECT_TRUE(contains(r.out, "ok    the same bits for the same arguments")) << r.out;
    }
}

// A plug-in that forks in GetZDLFunctions, whose grandchild leaves the
// session and holds the channel open for five minutes: with the filter the
// fork fails and `entry` says so; without it, the check still ends at once
// and the grandchild with it.
TEST(ZdlSandbox, NothingTheChildStartsOutlivesTheCheck) {
    const std::string pidFile = scratchFolder() + "/grandchild.pid";
    Setting where("FIX_GRANDCHILD_PID", pidFile);
    {
        Output r = zdl({"check", "--time-limit", "5", fixture("forks_grandchild")});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(line(r.out, "FAIL"), "GetZDLFunctions: a system call the checker refuses (a new process"))
            << r.out;
    }
    Setting unfiltered("ZDL_SANDBOX_FILTER", "off");
    const auto start = std::chrono::steady_clock::now();
    Output r = zdl({"check", "--time-limit", "5", fixture("forks_grandchild")});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A hang check, not a measure: the grandchild would hold on for 300 s.
    EXPECT_LT(seconds, 60);
    EXPECT_TRUE(contains(r.out, "ok    GetZDLFunctions returning")) << r.out;
    EXPECT_FALSE(contains(r.out, "a hang, stopped")) << r.out;
    std::ifstream in(pidFile);
    long pid = 0;
    ASSERT_TRUE(in >> pid) << "the grandchild did not start";
    ASSERT_GT(pid, 1);
    EXPECT_EQ(kill(pid_t(pid), 0), -1) << "process " << pid << " outlived zdl check";
    EXPECT_EQ(errno, ESRCH);
}

// 50 ms every call: a step of many calls takes longer than the limit of
// 1 s, the calls keep returning, and the note says how slow.
TEST(ZdlSandbox, ASlowCallbackIsSlowNotAHang) {
    Output r = zdl({"check", "--time-limit", "1", fixture("slow")});
    // (What its sleep imports is `imports`' business, not this test's.)
    EXPECT_NE(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(contains(r.out, "a hang, stopped")) << r.out;
    EXPECT_FALSE(contains(r.out, "FAIL  GetZDLFunctions")) << r.out;
    const std::string note = line(r.out, "note  every callback within 1 ms a call on average: FIX_Pi: ");
    EXPECT_NE(note, "") << r.out;
    EXPECT_TRUE(contains(note, " ms a call on average, over ")) << note;
    Output fast = zdl({"check", fixture("good")});
    EXPECT_TRUE(contains(fast.out, "ok    every callback within 1 ms a call on average")) << fast.out;
}

}  // namespace
}  // namespace zdl::test
