// zdl compare and zdl bench through the executable: the twins built from
// fixtures/compare_twin.c, which differ only where a comparison must look
// hard, Tamberlo against the plain plug-in, records and their errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run.hpp"
#include "support/plugin.hpp"

namespace zdl::test {
namespace {

using tamberlo::test::pluginPath;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The differences the report's table gives a function, or -1.
long differences(const std::string &report, const std::string &name) {
    for (const std::string &line : lines(report))
        if (line.rfind(name + " ", 0) == 0) return std::atol(line.substr(line.find_last_of(' ') + 1).c_str());
    return -1;
}

// The example lines under a function's row.
std::vector<std::string> examples(const std::string &report, const std::string &name) {
    std::vector<std::string> out;
    for (const std::string &line : lines(report))
        if (line.rfind("    " + name + "(", 0) == 0) out.push_back(line);
    return out;
}

// The function rows and their examples: what two reports of the same calls
// share.
std::string table(const std::string &report) {
    std::string out;
    for (const std::string &line : lines(report))
        if (line.rfind("FIX_", 0) == 0 || line.rfind("    FIX_", 0) == 0) out += line + "\n";
    return out;
}

std::string write(const std::string &name, const std::string &text) {
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs python3 on `document` with `check`, a body that asserts on `d`.
void expectJson(const std::string &document, const std::string &check) {
    const std::string file = write("document.json", document);
    const std::string script = write("check.py", "import json, sys\nd = json.load(open(sys.argv[1]))\n" + check + "\n");
    EXPECT_EQ(std::system(("python3 " + script + " " + file).c_str()), 0) << document;
}

TEST(ZdlCompare, TwinsDifferOnlyWhereTheyDo) {
    const std::string a = fixture("compare_a"), b = fixture("compare_b");
    Output r = zdl({"compare", a, b, "--count", "3000", "--seed", "42"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Agreeing, the one that flips the rounding mode it leaves behind too.
    for (const char *name : {"FIX_Twice", "FIX_Sum3", "FIX_Pi", "FIX_Leaves"}) EXPECT_EQ(differences(r.out, name), 0) << name;
    // In rounding upward only.
    EXPECT_GT(differences(r.out, "FIX_Upward"), 0);
    for (const std::string &e : examples(r.out, "FIX_Upward")) EXPECT_TRUE(contains(e, ") up: ")) << e;
    // NaN arguments only, with the payloads shown.
    EXPECT_GT(differences(r.out, "FIX_Payload"), 0);
    for (const std::string &e : examples(r.out, "FIX_Payload")) EXPECT_TRUE(contains(e, "(nan(") || contains(e, "(-nan(")) << e;
    // A signalling NaN handed back as it is, against the same NaN quiet.
    EXPECT_TRUE(contains(r.out, "    FIX_Signal(nan(0x1)) nearest: A nan(0x1), B nan(0x8000000000001)\n"))
        << r.out;
    // One special value, one pair of them: once in each of the 4 modes.
    EXPECT_EQ(differences(r.out, "FIX_Tiny"), 4);
    EXPECT_TRUE(contains(r.out, "    FIX_Tiny(0x0.0000000000001p-1022) nearest: A 0x0.0000000000002p-1022, B 0x0p+0\n")) << r.out;
    EXPECT_EQ(differences(r.out, "FIX_Pair"), 4);
    EXPECT_TRUE(contains(r.out, "    FIX_Pair(-0x0p+0, inf) zero: A inf, B nan(0x8000000000000)\n")) << r.out;
    // Matched by name and argument count.
    EXPECT_EQ(r.out.rfind("zdl compare, seed 42\nA: " + a + "\nB: " + b + "\n", 0), 0u) << r.out;
    for (const char *only : {"only in A: FIX_Arity (1 argument)\n", "only in A: FIX_Old (1 argument)\n",
                             "only in B: FIX_Arity (2 arguments)\n", "only in B: FIX_New (1 argument)\n"})
        EXPECT_TRUE(contains(r.out, only)) << only << r.out;
    // The calls: the special values (22, or 484 pairs) and 3000 random ones, in 4 modes.
    EXPECT_TRUE(contains(r.out, "\nFIX_Twice    12088      0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nFIX_Pair     13936      4\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nFIX_Pi       4          0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\ndifferent: ")) << r.out;
}

TEST(ZdlCompare, ACopyAgreesAndASeedRepeats) {
    const std::string copy = scratchFolder() + "/twin_copy.so";
    write("twin_copy.so", read(fixture("compare_a")));
    Output r = zdl({"compare", fixture("compare_a"), copy, "--count", "2000", "--seed", "7"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "only in")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nidentical: all ")) << r.out;
    Output again = zdl({"compare", fixture("compare_a"), copy, "--count", "2000", "--seed", "7"});
    // Everything but the time it took.
    EXPECT_EQ(r.out.substr(0, r.out.rfind('(')), again.out.substr(0, again.out.rfind('(')));
}

TEST(ZdlCompare, TwoFilesOfOneNameAreTwoPlugins) {
    // B under A's file name, in another folder: loaded on its own.
    const std::string bNamedA = scratchFolder() + "/compare_a.so";
    write("compare_a.so", read(fixture("compare_b")));
    Output r = zdl({"compare", fixture("compare_a"), bNamedA, "--count", "10"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(differences(r.out, "FIX_Tiny"), 4) << r.out;
}

TEST(ZdlCompare, TamberloAgainstPlainArithmetic) {
    Output r = zdl({"compare", pluginPath(), ZDL_PLAIN_PATH, "--count", "2000"});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(differences(r.out, "KEX_Abs"), 0) << r.out;
    // The plain radius overflows where Tamberlo's wide exponent does not.
    EXPECT_GT(differences(r.out, "KEX_PolarR"), 0) << r.out;
    EXPECT_FALSE(contains(r.out, "only in")) << r.out;
}

TEST(ZdlCompare, InputLinesAddCalls) {
    // A line of one argument for the functions of one, one of two for FIX_Pair.
    const std::string input = write("input.txt", "0x1p-1074\n\n-0, inf\n");
    Output r = zdl({"compare", fixture("compare_a"), fixture("compare_b"), "--count", "0", "--input", input});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(differences(r.out, "FIX_Tiny"), 8) << r.out;
    EXPECT_EQ(differences(r.out, "FIX_Pair"), 8) << r.out;
    EXPECT_TRUE(contains(r.out, "\nFIX_Twice    92         0\n")) << r.out;

    Output bad = zdl({"compare", fixture("compare_a"), fixture("compare_b"), "--input", write("bad.txt", "1\n2 x\n")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(contains(bad.err, "bad.txt line 2: not a number: 'x'")) << bad.err;
}

TEST(ZdlCompare, JsonDocument) {
    Output r = zdl({"compare", "--json", fixture("compare_a"), fixture("compare_b"), "--count", "100", "--seed", "5"});
    EXPECT_EQ(r.status, 1) << r.err;
    expectJson(r.out,
               "assert set(d) == {'identical', 'seed', 'functions'}, d.keys()\n"
               "assert d['identical'] is False and d['seed'] == 5\n"
               "f = {x['name']: x for x in d['functions']}\n"
               "assert f['FIX_Twice']['differences'] == 0 and f['FIX_Twice']['examples'] == []\n"
               "assert f['FIX_Tiny']['differences'] == 4 and f['FIX_Tiny']['calls'] == 4 * 122\n"
               "e = f['FIX_Pair']['examples'][0]\n"
               "assert set(e) == {'arguments', 'mode', 'a', 'b'}, e\n"
               "assert e == {'arguments': ['-0x0p+0', 'inf'], 'mode': 'nearest', 'a': 'inf', 'b': 'nan(0x8000000000000)'}, e");
    Output same = zdl({"compare", "--json", fixture("compare_a"), fixture("compare_a"), "--count", "10"});
    EXPECT_EQ(same.status, 0);
    expectJson(same.out, "assert d['identical'] is True and len(d['functions']) == 11");
}

TEST(ZdlCompare, RecordReplaysAsTheDirectComparison) {
    const std::string a = fixture("compare_a"), b = fixture("compare_b");
    const std::string record = scratchFolder() + "/a.record";
    Output rec = zdl({"compare", "--record", record, a, "--count", "500", "--seed", "9"});
    ASSERT_EQ(rec.status, 0) << rec.err;
    EXPECT_TRUE(contains(rec.out, "in " + record + ", seed 9")) << rec.out;
    const std::string text = read(record);
    EXPECT_EQ(text.rfind("zdl compare record 1\nseed 9\nsettings nearest/53 up/53 down/53 zero/53\nfunction FIX_Twice 1 522\n", 0), 0u)
        << text.substr(0, 200);

    Output direct = zdl({"compare", a, b, "--count", "500", "--seed", "9"});
    Output replay = zdl({"compare", "--against", record, b});
    EXPECT_EQ(replay.status, 1) << replay.err;
    EXPECT_EQ(table(replay.out), table(direct.out));
    EXPECT_TRUE(contains(replay.out, "A: " + record + " (a record)\nB: " + b + "\n")) << replay.out;
    EXPECT_TRUE(contains(replay.out, "only in A: FIX_Arity (1 argument)\n")) << replay.out;
    EXPECT_TRUE(contains(replay.out, "only in B: FIX_New (1 argument)\n")) << replay.out;

    Output self = zdl({"compare", "--against", record, a});
    EXPECT_EQ(self.status, 0) << self.out << self.err;
}

TEST(ZdlCompare, RecordAtPrecisionsThisBuildLacks) {
    // Recorded on 32-bit Windows at 24 bits too: skipped here, and counted.
    const std::string record = write("x87.record",
                                     "zdl compare record 1\nseed 1\nsettings nearest/53 up/24\n"
                                     "function FIX_Twice 1 2\n0x1p+0 : 0x1p+1 0x1p+1\n"
                                     "-nan(0x1) : -nan(0x8000000000001) -nan(0x1)\nend\n");
    Output r = zdl({"compare", "--against", record, fixture("good")});
    EXPECT_EQ(r.status, 1) << r.err;  // good's other functions are not in the record
    EXPECT_TRUE(contains(r.out, "\nFIX_Twice  2          0, 2 skipped\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "2 calls skipped (an x87 precision this build cannot set)")) << r.out;
}

TEST(ZdlCompare, AFailedRecordWriteIsAnError) {
    Output r = zdl({"compare", "--record", "/dev/full", fixture("good"), "--count", "10"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "zdl: /dev/full: writing failed: No space left on device")) << r.err;
}

TEST(ZdlCompare, BadRecordsNameTheLine) {
    const std::string good = "zdl compare record 1\nseed 1\nsettings nearest/53\nfunction FIX_Twice 1 2\n"
                             "0x1p+0 : 0x1p+1\n0x1p+1 : 0x1p+2\nend\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {"zdl compare record 2\n", "line 1: not a record of zdl compare"},
        {"zdl compare record 1\nseed -1\n", "line 2: expected 'seed N'"},
        {"zdl compare record 1\nseed 1\nsettings upward/53\n", "line 3: a setting is a mode"},
        {"zdl compare record 1\nseed 1\nsettings nearest/32\n", "line 3: a setting is a mode"},
        {good.substr(0, good.find("0x1p+1 : 0x1p+2")), "line 5: the file ends inside 'FIX_Twice', after 1 of 2 calls"},
        {std::string(good).replace(good.find("0x1p+2"), 6, "0x1q+2"), "line 6: not a number: '0x1q+2'"},
        {std::string(good).replace(good.find(" : 0x1p+2"), 9, " 0x1p+2"), "line 6: expected 1 arguments, ':' and 1 results"},
        {good + "more\n", "line 8: text after 'end'"},
        {std::string(good).replace(good.find("end\n"), 4, ""), "line 6: the file ends without its last line, 'end'"},
    };
    for (const auto &c : cases) {
        const std::string path = write("bad.record", c.text);
        Output r = zdl({"compare", "--against", path, fixture("good")});
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "zdl: " + path + " " + c.message) || contains(r.err, "zdl: " + path + ": " + c.message))
            << r.err;
    }
    Output ok = zdl({"compare", "--against", write("good.record", good), fixture("good")});
    EXPECT_EQ(ok.status, 1) << ok.err;  // FIX_Sum3 and FIX_Pi are not in it
}

TEST(ZdlCompare, BrokenPluginsAreErrors) {
    // A fault inside a call, caught: which function, of which plug-in, on what.
    Output fault = zdl({"compare", fixture("good"), fixture("special_fault"), "--count", "10"});
    EXPECT_EQ(fault.status, 2);
    EXPECT_EQ(fault.out, "");
    EXPECT_TRUE(contains(fault.err, "zdl: FIX_Twice of " + fixture("special_fault") + " faulted on FIX_Twice(nan(0x8000000000000)) nearest: signal "))
        << fault.err;
    // A table that breaks the interface, on either side, and one missing.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"compare", fixture("null_callback"), fixture("good")},
          std::vector<std::string>{"compare", fixture("good"), fixture("entry_fault")},
          std::vector<std::string>{"compare", "--record", scratchFolder() + "/x.record", fixture("garbage_pointers")},
          std::vector<std::string>{"compare", fixture("good"), "/nonexistent/plugin.so"}}) {
        Output r = zdl(args);
        EXPECT_EQ(r.status, 2) << args[2] << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.rfind("zdl: ", 0) == 0) << r.err;
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"compare", fixture("good")}, std::vector<std::string>{"compare", "--count", "x", "a", "b"},
          std::vector<std::string>{"compare", "--record", "f", "--against", "g", "a"},
          std::vector<std::string>{"compare", "--against", "f", "--seed", "1", "a"}}) {
        Output r = zdl(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "(zdl compare --help shows the usage)")) << r.err;
    }
}

TEST(ZdlBench, ReportsEveryClassAndRatios) {
    Output r = zdl({"bench", pluginPath(), "KEX_Cel2Far", "KEX_PolarTheta", "--against", ZDL_PLAIN_PATH, "--short"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\nprocessor: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nsettings: round to nearest, set once before the timing\n")) << r.out;
    for (const char *name : {"KEX_Cel2Far     ", "KEX_PolarTheta  "})
        for (const char *kind : {"unit      ", "everyday  ", "wide      "})
            EXPECT_TRUE(contains(r.out, std::string("\n") + name + kind)) << name << kind << r.out;
    EXPECT_FALSE(contains(r.out, "KEX_Abs")) << r.out;

    Output json = zdl({"bench", "--json", pluginPath(), "KEX_Abs", "--against", ZDL_PLAIN_PATH, "--short"});
    ASSERT_EQ(json.status, 0) << json.err;
    expectJson(json.out,
               "assert isinstance(d['processor'], str)\n"
               "[f] = d['functions']\n"
               "assert f['name'] == 'KEX_Abs'\n"
               "for key in ('latencyNs', 'throughputNs'):\n"
               "    assert set(f[key]) == {'unit', 'everyday', 'wide'} and min(f[key].values()) > 0, f\n"
               "for key in ('latency', 'throughput'):\n"
               "    assert set(f['ratios'][key]) == {'unit', 'everyday', 'wide'} and min(f['ratios'][key].values()) > 0, f");

    Output alone = zdl({"bench", "--json", fixture("compare_a"), "FIX_Pi", "FIX_Sum3", "--short"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    expectJson(alone.out, "assert [f['name'] for f in d['functions']] == ['FIX_Pi', 'FIX_Sum3'] and 'ratios' not in d['functions'][0]");

    Output missing = zdl({"bench", fixture("compare_a"), "FIX_Old", "--against", fixture("compare_b")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(contains(missing.err, "has no function 'FIX_Old' of 1 arguments")) << missing.err;
}

}  // namespace
}  // namespace zdl::test
