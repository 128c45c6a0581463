// zdl check, list and call on plug-ins that break the host interface, each in
// one way: check names the broken rule (and only that one), list and call
// refuse, and nothing the plug-in does ends zdl with a signal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/registry.hpp"
#include "run.hpp"
#include "support/plugin.hpp"

namespace zdl::test {
namespace {

// The rule lines of zdl check come in registry order.
const auto &registry = zdl::rules();
constexpr std::size_t ruleCount = zdl::ruleTotal;

const RuleInfo &rule(const std::string &id) {
    const RuleInfo *r = findRule(id);
    if (r == nullptr) throw std::runtime_error("no rule " + id);
    return *r;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string &text, const std::string &head) { return text.rfind(head, 0) == 0; }

// The check lines of a run, by rule id.
std::map<std::string, std::string> byId(const Output &r) {
    std::map<std::string, std::string> out;
    std::vector<std::string> got = lines(r.out);
    EXPECT_EQ(got.size(), ruleCount) << r.out;
    for (std::size_t i = 0; i < got.size() && i < ruleCount; ++i) out[registry[i].id] = got[i];
    return out;
}

// The rules this build cannot run ("skip  ...: skipped: ..." on Tamberlo itself).
const std::set<std::string> &skippedHere() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> s;
        for (const auto &[id, line] : byId(zdl({"check", tamberlo::test::pluginPath()})))
            if (startsWith(line, "skip  ")) s.insert(id);
        return s;
    }();
    return ids;
}

// zdl check on a plug-in whose table holds: every line "ok" but the rules
// this build skips, exit 0.
void expectAllHold(const std::string &plugin) {
    Output r = zdl({"check", plugin});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto &[id, line] : byId(r)) {
        const std::string head = skippedHere().count(id) ? "skip  " : "ok    ";
        EXPECT_TRUE(startsWith(line, head + rule(id).text)) << line;
    }
}

TEST(ZdlCheck, WellFormedPluginsHoldEveryRule) {
    expectAllHold(tamberlo::test::pluginPath());
    expectAllHold(fixture("good"));
    expectAllHold(fixture("full_table"));
    expectAllHold(fixture("stdcall_callback"));  // one convention on this platform
    Output r = zdl({"check", tamberlo::test::pluginPath()});
    EXPECT_EQ(byId(r)["count"], "ok    count within the table's 20 slots: 7 functions");
    // Only what a sanitizer's runtime or a missing thunk rules out is skipped.
    for (const std::string &id : skippedHere()) EXPECT_TRUE(id == "imports" || id == "imports-uncalled" || id == "registers") << id;
}

struct Broken {
    const char *fixture;
    // The rules that fail, by id, and a part of each one's line.
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<std::string> options = {};
    std::vector<std::string> skips = {};  // further rules it leaves unjudged
    std::vector<std::string> notes = {};  // notes it draws
};

const Broken broken[] = {
    {"count_past_20", {{"count", ": count 21"}}},
    {"negative_count", {{"count", ": count -1"}}},
    {"null_entry", {{"entries", ": element 1 (function 2) is null"}}},
    {"no_end", {{"entries", ": element 2, after the last function, is not null"}}},
    {"null_descriptor", {{"records", ": function 2 (FIX_Sum3): a null descriptor"}}},
    {"null_callback", {{"records", ": function 1 (FIX_Twice): a null callback"}}},
    {"garbage_pointers",
     {{"records", ": function 1 (FIX_Twice): its descriptor at 0x"},
      {"names", ": function 2: the entry's name at 0x"}}},
    {"descriptor_count", {{"descriptor-count", ": function 3 (FIX_Pi): descriptorCount 2"}}},
    {"name_mismatch", {{"names", ": function 1 (FIX_Twice): the descriptor names 'FIX_Thrice'"}}},
    {"long_name", {{"names", "is not NUL-terminated within 1024 bytes (and 1 more)"}}},
    {"label_unterminated",
     {{"labels", ": function 1 (FIX_Twice) (1 argument): element 1 of the label list is 0x"}}},
    {"type_codes_unterminated",
     {{"type-codes", ": function 1 (FIX_Twice): the type-code list is unreadable at word 2, before any zero word"}}},
    {"reserved_nonzero", {{"reserved", ": function 3 (FIX_Pi): a reserved word of the descriptor is not zero"}}},
    {"unstable", {{"second-call", ": function 1 (FIX_Twice): different bytes after the second call"}}},
    {"huge_table", {{"bounded", ": function 1 (FIX_F01): past 256 KiB of text; reading stopped there"}}, {}, {"second-call"}},
    {"entry_fault", {{"entry", ": GetZDLFunctions: died of signal 11 (SIGSEGV)"}}},
    {"garbage_callback",
     {{"executable",
       ": function 1 (FIX_Twice): the callback at 0x00000000deadbeef is not in the plug-in's image (and 2 more)"}}},
    {"fp_change", {{"fp-control", ": FIX_Twice(1.5) rounding nearest: MXCSR 0x1f80, after it 0x3f80"}}},
    {"stateful", {{"deterministic", ": FIX_Twice(1.5): a different result when repeated"}}},
    {"reads_past", {{"arguments", ": FIX_Twice(1.5) with guarded arguments and result: died of signal 11 (SIGSEGV)"}}},
    {"writes_argument", {{"arguments", ": FIX_Twice(1.5) with guarded arguments and result: died of signal 11"}}},
    {"writes_past_result", {{"arguments", ": FIX_Twice(1.5) with guarded arguments and result: died of signal 11"}}},
    {"special_fault", {{"special-values", ": FIX_Twice(nan): died of signal 11 (SIGSEGV)"}}},
    {"special_hang", {{"special-values", ": FIX_Twice(inf): no answer within 1 s: a hang, stopped"}}, {"--time-limit", "1"}},
    // exit was called in the child that it ended: the next one sees only its import.
    {"snan_fault", {{"special-values", ": FIX_Twice(nan(0x1)): died of signal 11 (SIGSEGV)"}}},
    {"special_exit", {{"special-values", ": FIX_Twice(-inf): ended the process with exit status 3"}}, {}, {},
     {"imports-uncalled"}},
    // Counted while it runs: GetZDLFunctions (called twice to read the table
    // twice, and again by `imports`' own child where one died before it).
    {"imports_malloc", {{"imports", ": GetZDLFunctions called malloc 2 times, free 2 times"}}},
    {"callback_allocates", {{"imports", ": FIX_Sum3 called malloc "}}},
    {"callback_allocates_noplt", {{"imports", ": FIX_Sum3 called malloc "}}},
    {"leaks_handle",
     {{"imports", ": GetZDLFunctions called dup 2 times"}, {"reload", ": 200 more handles open after 100 rounds"}}},
    {"clobbers_register", {{"registers", ": FIX_Twice(1.5): changed rbx"}}},
    // Faults that only a NaN brings out, each under the rule it breaks.
    {"nan_flush", {{"fp-control", ": FIX_Twice(nan) rounding nearest: MXCSR 0x1f80, after it 0x9fc0"}}},
    {"nan_clobbers", {{"registers", ": FIX_Twice(nan): changed rbx"}}},
    {"nan_writes_argument",
     {{"arguments", ": FIX_Twice(nan) with guarded arguments and result: died of signal 11 (SIGSEGV)"}}},
    {"nan_reads_past", {{"arguments", ": FIX_Twice(nan) with guarded arguments and result: died of signal 11"}}},
    {"x87_pushed", {{"x87-stack", ": FIX_Twice(1.5): left 1 x87 register in use"}}},
    {"result_unwritten", {{"result-written", ": FIX_Twice(1.5): left the result unwritten"}}},
    {"result_partial", {{"result-written", ": FIX_Sum3(1.5, -40, 1e-05): wrote 4 of the result's 8 bytes"}}},
    {"labels_outside_image",
     {{"in-image", ": function 1 (FIX_Twice): the label list at 0x"}}},
    {"callback_calls_libc",
     {{"imports", ": FIX_Twice called __libc_malloc "}}},
    // What call guards against line by line, judged by check too.
    {"fp_nan", {{"fp-control", ": FIX_Twice(nan) rounding nearest: x87 control word 0x37f, after it 0x47f"}}},
    {"fp_trap",
     {{"special-values", ": FIX_Twice(inf): died of signal 8 (SIGFPE)"},
      {"fp-control", ": FIX_Twice(1.5) rounding nearest: x87 control word 0x37f, after it 0x340"}}},
    {"deep_stack", {{"special-values", ": FIX_Twice(nan): died of signal 11 (SIGSEGV)"}}},
    {"x87_left", {{"x87-stack", ": FIX_Twice(nan): left 8 x87 registers in use"}}},
};

// A rule read from the loader's records before anything is called: when it
// breaks, the rules that call are not run.
bool judgedBeforeCalls(const std::string &id) {
    return rule(id).kind == RuleKind::staticRule || id == "executable" || id == "in-image" || id == "entry";
}

TEST(ZdlCheck, EachFixtureBreaksExactlyItsRule) {
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.fixture);
        std::vector<std::string> args = {"check", fixture(b.fixture)};
        args.insert(args.end(), b.options.begin(), b.options.end());
        Output r = zdl(args);
        bool judged = false;  // one of the fixture's rules is one this build runs
        for (const auto &f : b.failures) judged = judged || !skippedHere().count(f.first);
        EXPECT_EQ(r.status, judged ? 1 : 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        bool staticBroken = false;
        for (const auto &f : b.failures) staticBroken = staticBroken || judgedBeforeCalls(f.first);
        for (const auto &[id, line] : byId(r)) {
            const std::string *part = nullptr;
            for (const auto &f : b.failures)
                if (f.first == id) part = &f.second;
            const std::string text = rule(id).text;
            if (part && !skippedHere().count(id)) {
                EXPECT_TRUE(startsWith(line, "FAIL  " + text)) << line;
                EXPECT_TRUE(contains(line, *part)) << line << "\nwants: " << *part;
            } else if (std::count(b.notes.begin(), b.notes.end(), id) && !skippedHere().count(id)) {
                EXPECT_TRUE(startsWith(line, "note  " + text)) << line;
            } else if (skippedHere().count(id) || std::count(b.skips.begin(), b.skips.end(), id) ||
                       (staticBroken && !judgedBeforeCalls(id)) ||
                       (b.failures[0].first == "entry" && id != "entry")) {
                // Not run: the table that the rule would call through is broken.
                EXPECT_TRUE(startsWith(line, "skip  " + text)) << line;
            } else {
                EXPECT_TRUE(startsWith(line, "ok    " + text)) << line;
            }
        }
    }
}

// Values only a host decides about are notes: exit 0, unless --strict.
TEST(ZdlCheck, HostDecidedValuesAreNotes) {
    const std::map<std::string, std::string> notes = {
        {"host-types", ": function 1 (FIX_Twice): typeCode 12345, type codes 7"},
        {"host-auxiliary", ": function 2 (FIX_Sum3): auxiliary 65535"},
        {"host-names", ": function 3 (FIX_Twice): the name of function 1"},
    };
    Output r = zdl({"check", fixture("host_values")});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto &[id, line] : byId(r)) {
        if (notes.count(id)) {
            EXPECT_TRUE(startsWith(line, "note  " + std::string(rule(id).text))) << line;
            EXPECT_TRUE(contains(line, notes.at(id))) << line;
        } else {
            EXPECT_FALSE(startsWith(line, "FAIL")) << line;
        }
    }
    Output strict = zdl({"check", "--strict", fixture("host_values")});
    EXPECT_EQ(strict.status, 1);
    for (const auto &[id, line] : byId(strict)) {
        if (notes.count(id)) {
            EXPECT_TRUE(startsWith(line, "FAIL  ")) << line;
        }
    }
    // list and call take such a plug-in, and call reaches the first FIX_Twice.
    Output call = zdl({"call", fixture("host_values"), "FIX_Twice", "21"});
    EXPECT_EQ(call.status, 0) << call.err;
    EXPECT_EQ(call.out, "42\n");
}

// An import that no call showed is a note: the C runtime's start-up code
// may be its only caller.
TEST(ZdlCheck, AnImportNeverCalledIsANote) {
    Output r = zdl({"check", fixture("uncalled_import")});
    if (skippedHere().count("imports")) GTEST_SKIP() << "imports are not judged in this build";
    EXPECT_EQ(r.status, 0) << r.out;
    for (const auto &[id, line] : byId(r)) {
        if (id == "imports-uncalled")
            EXPECT_EQ(line, "note  " + std::string(rule(id).text) + ": the image imports free, malloc, not seen called");
        else
            EXPECT_TRUE(startsWith(line, "ok    ")) << line;
    }
    EXPECT_EQ(zdl({"check", "--strict", fixture("uncalled_import")}).status, 1);
}

// The JSON report: one document, every rule by id in registry order, and
// the exit status in it.
TEST(ZdlCheck, JsonReport) {
    Output r = zdl({"check", "--json", fixture("stateful")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(startsWith(r.out, "{\n  \"plugin\": ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"holds\": false,\n  \"exit\": 1,\n  \"rules\": [\n")) << r.out;
    std::size_t at = 0;
    for (const RuleInfo &info : registry) {
        std::size_t k = r.out.find("{\"id\": \"" + std::string(info.id) + "\", \"kind\": \"" +
                                   kindName(info.kind) + "\"", at);
        EXPECT_NE(k, std::string::npos) << info.id;
        if (k != std::string::npos) at = k;
    }
    EXPECT_TRUE(contains(r.out, "{\"id\": \"deterministic\", \"kind\": \"dynamic\", \"weight\": \"rule\", "
                                "\"status\": \"fail\", \"failures\": 1, "))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"detail\": \"FIX_Twice(1.5): a different result when repeated\"}")) << r.out;
    EXPECT_TRUE(r.out.size() > 2 && r.out.substr(r.out.size() - 4) == "]\n}\n");
}

TEST(ZdlCheck, ListAndCallRefuseABrokenTable) {
    for (const Broken &b : broken) {
        const std::string first = rule(b.failures[0].first).text;
        // Only the static rules, `entry`, `in-image` and `executable` are
        // judged before list and call go ahead.
        if (!judgedBeforeCalls(b.failures[0].first)) continue;
        SCOPED_TRACE(b.fixture);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"list", fixture(b.fixture)},
              std::vector<std::string>{"list", "--json", fixture(b.fixture)},
              std::vector<std::string>{"call", fixture(b.fixture), "FIX_Twice", "1"},
              std::vector<std::string>{"call", fixture(b.fixture), "FIX_Twice"}}) {
            Input input;
            input.text = "1\n";
            Output r = zdl(args, input);
            EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
            EXPECT_EQ(r.out, "") << args[0];
            if (b.failures[0].first == "entry") {
                EXPECT_TRUE(contains(r.err, ": GetZDLFunctions died of signal 11 (SIGSEGV)")) << r.err;
            } else {
                EXPECT_TRUE(contains(r.err, "the table breaks the host interface: " + first)) << r.err;
            }
        }
    }
}

// A callback that faults for some arguments only passes the probe; call
// catches the fault itself, names the function, the input and the signal,
// and keeps the results of the lines before it.
TEST(ZdlCall, AFaultInACallbackIsReported) {
    Output once = zdl({"call", fixture("special_fault"), "FIX_Twice", "nan"});
    EXPECT_EQ(once.status, 2);
    EXPECT_EQ(once.out, "");
    EXPECT_EQ(once.err, "zdl: FIX_Twice faulted on 'nan': signal 11 (SIGSEGV) (zdl check tells more)\n");
    Input input;
    input.text = "1\n2\nnan\n4\n";
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        setenv("ZDL_THREADS", threads, 1);
        Output batch = zdl({"call", fixture("special_fault"), "FIX_Twice"}, input);
        unsetenv("ZDL_THREADS");
        EXPECT_EQ(batch.status, 2);
        EXPECT_EQ(batch.out, "2\n4\n");
        EXPECT_EQ(batch.err, "zdl: line 3: FIX_Twice faulted on 'nan': signal 11 (SIGSEGV) (zdl check tells more)\n");
    }
}

// What one line's callback does to the floating-point state or the stack
// stays with that line: a callback that sets flush-to-zero, denormals-are-
// zero and another rounding for a NaN, or leaves the x87 registers pushed,
// leaves the next lines' answers as they were; one that unmasks every
// exception, and traps for an infinity,
// and one that runs out of stack for a NaN are reported as faults, with the
// results of the lines before them written, on one thread and on four.
TEST(ZdlCall, ACallbackCannotChangeTheNextLineOrEndZdl) {
    // A stack as large as the default, so that 64 MiB overflow it (the
    // worker threads take the same size).
    rlimit stack{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    const rlimit saved = stack;
    if (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > (8u << 20)) stack.rlim_cur = 8u << 20;
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &stack), 0);
    const struct {
        const char *fixture, *input, *out, *err;
        bool hex;
    } cases[] = {
        {"fp_nan", "1e-310\n0.1\nnan\n1e-310\n0.1\n",
         "0x0.03739a252b281p-1022\n0x1.3333333333334p-2\nnan(0x8000000000000)\n"
         "0x0.03739a252b281p-1022\n0x1.3333333333334p-2\n",
         "", true},
        {"x87_left", "1\nnan\n1.5\n", "2\nnan\n3\n", "", false},
#if defined(__aarch64__)
        // Nothing traps here: the enable bits read as zero (qemu, and cores
        // without the option), and the invalid operation gives a NaN.
        {"fp_trap", "1\n0.1\ninf\n4\n", "2\n0.2\nnan\n8\n", "", false},
#else
        {"fp_trap", "1\n0.1\ninf\n4\n", "2\n0.2\n",
         "zdl: line 3: FIX_Twice faulted on 'inf': signal 8 (SIGFPE), a floating-point trap (invalid "
         "operation) (zdl check tells more)\n",
         false},
#endif
        {"deep_stack", "1\n0.25\nnan\n4\n", "2\n0.5\n",
         "zdl: line 3: FIX_Twice faulted on 'nan': signal 11 (SIGSEGV), a stack overflow (zdl check tells "
         "more)\n",
         false},
    };
    for (const auto &c : cases) {
        for (const char *threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.fixture) + " on " + threads + " threads");
            Input input;
            input.text = c.input;
            setenv("ZDL_THREADS", threads, 1);
            std::vector<std::string> args = {"call", fixture(c.fixture), "FIX_Twice"};
            if (c.hex) args.push_back("--hex");
            Output r = zdl(args, input);
            unsetenv("ZDL_THREADS");
            EXPECT_EQ(r.status, *c.err ? 2 : 0);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
        }
    }
    // One call: the same report, without a line number.
    Output once = zdl({"call", fixture("deep_stack"), "FIX_Twice", "nan"});
    EXPECT_EQ(once.status, 2);
    EXPECT_EQ(once.out, "");
    EXPECT_EQ(once.err, "zdl: FIX_Twice faulted on 'nan': signal 11 (SIGSEGV), a stack overflow (zdl check "
                        "tells more)\n");
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
}

// A table built to cost gigabytes (20 functions of 65535 arguments with
// 1023-byte labels) is refused at the reading limits, and zdl with its
// sandbox's children stays far below 64 MiB. The sanitizers' shadow memory
// would measure themselves, not zdl.
TEST(ZdlCheck, AHostileTableStaysWithinTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory inflates the figure";
#endif
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"check", fixture("huge_table")},
          std::vector<std::string>{"list", "--json", fixture("huge_table")}}) {
        Output r = zdl(args);
        EXPECT_EQ(r.status, args[0] == "check" ? 1 : 2) << r.err;
    }
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    // ru_maxrss is in KiB: the largest of zdl and every child it waited for.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024);
    std::printf("largest resident set of zdl and its children: %ld KiB\n", usage.ru_maxrss);
}

// The registry is the one list of rules: check --help and zdl's manual (docs/zdl.md) give
// every rule's id and text from it, in its order.
TEST(ZdlCheck, HelpAndManualListEveryRule) {
    Output help = zdl({"check", "--help"});
    EXPECT_EQ(help.status, 0);
    std::ifstream file(ZDL_MANUAL, std::ios::binary);
    std::stringstream manual;
    manual << file.rdbuf();
    ASSERT_FALSE(manual.str().empty()) << ZDL_MANUAL;
    std::size_t helpAt = 0, manualAt = 0;
    for (const RuleInfo &r : registry) {
        SCOPED_TRACE(r.id);
        std::size_t h = help.out.find("  " + std::string(r.id) + " ");
        EXPECT_NE(h, std::string::npos);
        EXPECT_TRUE(h != std::string::npos && help.out.find(r.text, h) != std::string::npos);
        EXPECT_GE(h, helpAt);
        helpAt = h == std::string::npos ? helpAt : h;
        const std::string row = "| `" + std::string(r.id) + "` | " + r.text + " | " + kindName(r.kind) +
                                (r.weight == Weight::note ? ", note" : "") + " |";
        std::size_t m = manual.str().find(row);
        EXPECT_NE(m, std::string::npos) << "docs/zdl.md lacks: " << row;
        EXPECT_GE(m, manualAt);
        manualAt = m == std::string::npos ? manualAt : m;
    }
}

}  // namespace
}  // namespace zdl::test
