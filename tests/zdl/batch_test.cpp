// zdl call without arguments: one call per line of standard input.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run.hpp"
#include "support/fpenv.hpp"
#include "support/plugin.hpp"

namespace zdl::test {
namespace {

using tamberlo::test::plugin;
using tamberlo::test::pluginPath;

Output batch(const std::string &function, const std::string &text, std::vector<std::string> more = {},
          std::size_t chunk = 0) {
    std::vector<std::string> args = {"call", pluginPath(), function};
    args.insert(args.end(), more.begin(), more.end());
    Input input;
    input.text = text;
    input.chunk = chunk;
    return zdl(args, input);
}

// Each test runs with the lines computed on the reading thread and on three
// worker threads.
class ZdlBatch : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override { setenv("ZDL_THREADS", GetParam(), 1); }
    void TearDown() override { unsetenv("ZDL_THREADS"); }
};

std::string repeat(const std::string &line, std::size_t times) {
    std::string s;
    s.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += line;
    return s;
}

TEST_P(ZdlBatch, OneResultPerLine) {
    Output r = batch("KEX_Far2Cel", "212\n32\n-40\n98.6\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "100\n0\n-40\n37\n");
    EXPECT_EQ(r.err, "");

    // White space, a comma, both, tabs, a carriage return; the last line
    // without its newline.
    r = batch("KEX_PolarR", "3 4\n3,4\n  3 ,  4  \n3\t4\r\n3,\t4\n6 8");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5\n5\n5\n5\n5\n10\n");

    r = batch("KEX_Far2Cel", "212\n", {"--hex"});
    EXPECT_EQ(r.out, "0x1.9p+6\n");

    r = batch("KEX_Abs", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_P(ZdlBatch, BadLineStopsAfterTheResultsBeforeIt) {
    const struct {
        const char *function;
        std::string input;
        std::string out;
        std::string message;
    } cases[] = {
        {"KEX_Far2Cel", "212\nabc\n32\n", "100\n", "zdl: line 2: not a number: 'abc'\n"},
        {"KEX_PolarR", "3 4\n3\n", "5\n",
         "zdl: line 2: KEX_PolarR takes 2 arguments (X Coordinate, Y Coordinate), got 1\n"},
        {"KEX_PolarR", "1 2 3\n", "",
         "zdl: line 1: KEX_PolarR takes 2 arguments (X Coordinate, Y Coordinate), got 3\n"},
        {"KEX_PolarR", "3,\n", "", "zdl: line 1: not a number: ''\n"},
        {"KEX_PolarR", ",4\n", "", "zdl: line 1: not a number: ''\n"},
        {"KEX_PolarR", "3,,4\n", "",
         "zdl: line 1: KEX_PolarR takes 2 arguments (X Coordinate, Y Coordinate), got 3\n"},
        {"KEX_PolarR", "3 4x\n", "", "zdl: line 1: not a number: '4x'\n"},
        {"KEX_PolarR", "3;4\n", "",
         "zdl: line 1: KEX_PolarR takes 2 arguments (X Coordinate, Y Coordinate), got 1\n"},
        {"KEX_Abs", "1\n2\n3", "1\n2\n3\n", ""},
        {"KEX_Abs", "1\n2\nx", "1\n2\n", "zdl: line 3: not a number: 'x'\n"},
        // A blank line gives an empty result, so output lines keep matching
        // input lines; a line of white space or a lone \r is blank too.
        {"KEX_PolarR", "3 4\n\n \t\n\r\n6 8\n", "5\n\n\n\n10\n", ""},
        {"KEX_Abs", "\n\n", "\n\n", ""},
        {"KEX_Abs", "  ", "\n", ""},
        // A byte-order mark is skipped at the start, and only there.
        {"KEX_Far2Cel", "\xef\xbb\xbf" "212\n32\n", "100\n0\n", ""},
        {"KEX_Far2Cel", "\xef\xbb\xbf\n212\n", "\n100\n", ""},
        {"KEX_Far2Cel", "212\n\xef\xbb\xbf" "32\n", "100\n", "zdl: line 2: not a number: '\\xef\\xbb\\xbf32'\n"},
        // Lines that end in \r alone read as one line: the count says so.
        {"KEX_Far2Cel", "212\r32\r-40\r", "",
         "zdl: line 1: KEX_Far2Cel takes 1 argument (Farenheit Degrees), got 3 (the line holds carriage "
         "returns: lines end in \\n or \\r\\n, not in \\r alone)\n"},
        // Past the range of a double: the correctly rounded value, as strtod.
        {"KEX_Miles2Km", "1e999\n-1e-400\n2e-324\n0x1p-1075\n-0x1p+99999999999999999999\n", "inf\n-0\n0\n0\n-inf\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Output r = batch(c.function, c.input);
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_P(ZdlBatch, BadLineAfterManyBlocksOfOutput) {
    // 300 000 results fill several blocks before the bad line, and as many
    // lines follow it; exactly the results before it are written, then the
    // error.
    const std::size_t good = 300000;
    Output r = batch("KEX_Far2Cel", repeat("212\n", good) + "212 x\n" + repeat("212\n", good));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.size(), 4 * good);
    EXPECT_EQ(r.out, repeat("100\n", good));
    EXPECT_EQ(r.err, "zdl: line 300001: KEX_Far2Cel takes 1 argument (Farenheit Degrees), got 2\n");
}

TEST_P(ZdlBatch, OverlongLineIsAnErrorNotACrash) {
    Output r = batch("KEX_Far2Cel", "212\n" + std::string(3 << 20, ' ') + "1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "100\n");
    EXPECT_EQ(r.err, "zdl: line 2: longer than 1048576 bytes\n");

    // 1 MiB exactly is the longest line, with its newline or at the end.
    const std::string longest = "212" + std::string((1 << 20) - 3, ' ');
    for (const std::string &text : {"32\n" + longest + "\n32\n", "32\n" + longest}) {
        r = batch("KEX_Far2Cel", text);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, text.size() > longest.size() + 3 ? "0\n100\n0\n" : "0\n100\n");
    }
    r = batch("KEX_Far2Cel", "32\n" + longest + " \n32\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(r.err, "zdl: line 2: longer than 1048576 bytes\n");
}

TEST_P(ZdlBatch, ResultsStreamWhileInputComes) {
    // Blocking and non-blocking standard streams alike: a read with nothing
    // there yet waits, it is no error.
    for (bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        Session s({"call", pluginPath(), "KEX_Far2Cel"}, nonBlocking);
        s.send("212\n");
        EXPECT_EQ(s.receive(4, 20), "100\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send("32\n-40\n");
        EXPECT_EQ(s.receive(6, 20), "0\n-40\n");
        EXPECT_EQ(s.finish(), 0);
    }
}

TEST_P(ZdlBatch, NonBlockingOutputWaitsForAFullPipe) {
    // Far more results than a pipe holds, read only after a pause: zdl's
    // writes into the full non-blocking pipe wait and go on.
    const std::size_t lines = 200000;
    Session s({"call", pluginPath(), "KEX_Far2Cel"}, true);
    std::thread feed([&] {
        s.send(repeat("212\n", lines));
        s.closeInput();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string got = s.receive(4 * lines + 1, 60);
    feed.join();
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(got == repeat("100\n", lines)) << got.size() << " bytes";
}

// ---------------------------------------------------------------- large input

std::string shortest(double v) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string hexText(double v) {
    char text[64];
    if (std::isnan(v)) {  // the sign and the payload
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        char *end = std::to_chars(text, text + sizeof text, bits & ((uint64_t(1) << 52) - 1), 16).ptr;
        return (std::signbit(v) ? "-nan(0x" : "nan(0x") + std::string(text, end) + ")";
    }
    char *end = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::hex).ptr;
    std::string digits(text, end);
    if (std::isinf(v)) return (std::signbit(v) ? "-" : "") + digits;
    return (std::signbit(v) ? "-0x" : "0x") + digits;
}

// An argument as text, in one of the forms a user writes, and its value.
struct Argument {
    std::string text;
    double value;
};

Argument makeArgument(std::mt19937_64 &rng) {
    static const Argument specials[] = {
        {"inf", INFINITY},     {"-inf", -INFINITY},       {"nan", NAN},
        {"-0", -0.0},          {"+0", 0.0},               {"0", 0.0},
        {"0x1p-1074", 0x1p-1074}, {"-0x1p-1074", -0x1p-1074}, {"1e-308", 1e-308},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"-1.7976931348623157e+308", -1.7976931348623157e308},
    };
    switch (rng() % 5) {
    case 0: {  // any finite bit pattern, shortest decimal
        double v;
        do {
            uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
        } while (!std::isfinite(v));
        return {shortest(v), v};
    }
    case 1: {  // any finite bit pattern, hexadecimal
        double v;
        do {
            uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
        } while (!std::isfinite(v));
        return {hexText(v), v};
    }
    case 2: {  // an everyday reading with a few decimals
        double v = static_cast<double>(static_cast<int64_t>(rng() % 4000001) - 2000000) / 1000;
        char text[64];
        char *end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3).ptr;
        double read;
        std::from_chars(text, end, read);
        return {std::string(text, end), read};
    }
    case 3: {  // a small integer with a plus sign now and then
        int64_t n = static_cast<int64_t>(rng() % 2001) - 1000;
        std::string text = std::to_string(n);
        if (n >= 0 && rng() % 2) text.insert(text.begin(), '+');
        return {text, static_cast<double>(n)};
    }
    default:
        return specials[rng() % (sizeof specials / sizeof specials[0])];
    }
}

TEST_P(ZdlBatch, LargeInputMatchesTheRoutinesAndSingleCalls) {
    tamberlo::test::useHostDefaults();
    const char *separators[] = {" ", ",", ", ", "\t", " , ", "  "};
    const std::size_t linesPerFunction = 150000;
    const std::size_t sampleEvery = 7919;  // single zdl calls for every so many lines
    std::mt19937_64 rng(20261222);

    for (int position = 1; position <= plugin().count(); ++position) {
        const FunctionDescriptor *d = plugin().table()[position - 1]->descriptor;
        const std::string name = d->name;
        SCOPED_TRACE(name);
        std::string input, expected, expectedHex;
        std::vector<std::vector<std::string>> lineArgs;
        for (std::size_t i = 0; i < linesPerFunction; ++i) {
            Argument x = makeArgument(rng);
            Argument y = makeArgument(rng);
            double result;
            if (d->argumentCount == 2) {
                input += x.text + separators[rng() % 6] + y.text + "\n";
                result = tamberlo::test::call(d, x.value, y.value);
                if (i % sampleEvery == 0) lineArgs.push_back({x.text, y.text});
            } else {
                input += (rng() % 8 == 0 ? " " : "") + x.text + "\n";
                result = tamberlo::test::call(d, x.value);
                if (i % sampleEvery == 0) lineArgs.push_back({x.text});
            }
            expected += shortest(result) + "\n";
            expectedHex += hexText(result) + "\n";
        }

        Output r = batch(name, input);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Line for line, so that a failure shows the first line that differs.
        std::istringstream got(r.out), want(expected), in(input);
        std::string g, w, line;
        for (std::size_t n = 1; std::getline(want, w); ++n) {
            std::getline(in, line);
            ASSERT_TRUE(std::getline(got, g)) << "output ends before line " << n;
            ASSERT_EQ(g, w) << "line " << n << ": " << line;
        }
        EXPECT_FALSE(std::getline(got, g)) << "more output than input lines";

        Output hex = batch(name, input, {"--hex"});
        ASSERT_EQ(hex.status, 0) << hex.err;
        EXPECT_TRUE(hex.out == expectedHex) << "--hex output differs";

        // The same input through a pipe in small pieces: reads that end
        // mid-line give the same results.
        Output piped = batch(name, input, {}, 4093);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(piped.out == r.out) << "piped output differs";

        // Single calls on a sample of the lines, with the arguments as words.
        std::istringstream all(r.out);
        std::vector<std::string> outLines;
        for (std::string l; std::getline(all, l);) outLines.push_back(l);
        for (std::size_t k = 0; k < lineArgs.size(); ++k) {
            std::vector<std::string> args = {"call", pluginPath(), name, "--"};
            args.insert(args.end(), lineArgs[k].begin(), lineArgs[k].end());
            Output one = zdl(args);
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_EQ(one.out, outLines[k * sampleEvery] + "\n") << lineArgs[k][0];
        }
    }
}

TEST_P(ZdlBatch, HexOutputReadsBackExactly) {
    std::mt19937_64 rng(7);
    std::string input;
    for (int i = 0; i < 50000; ++i) input += makeArgument(rng).text + "\n";
    Output decimal = batch("KEX_Miles2Km", input);
    Output hex = batch("KEX_Miles2Km", input, {"--hex"});
    ASSERT_EQ(decimal.status, 0) << decimal.err;
    ASSERT_EQ(hex.status, 0) << hex.err;
    // Read back, the hexadecimal and the shortest decimal texts give the same
    // doubles: KEX_Abs prints them again, without their signs, and the two
    // agree to the last digit.
    Output fromHex = batch("KEX_Abs", hex.out);
    Output fromDecimal = batch("KEX_Abs", decimal.out);
    ASSERT_EQ(fromHex.status, 0) << fromHex.err;
    EXPECT_TRUE(fromHex.out == fromDecimal.out);
}

// ---------------------------------------------------------------- bounds

TEST(ZdlThreads, TheRangeIsOneToSixteen) {
    for (const char *bad : {"0", "-1", "abc", "0x10", "4x", " 4", "17", "1000", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        setenv("ZDL_THREADS", bad, 1);
        Output r = batch("KEX_Abs", "1\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zdl: ZDL_THREADS is '" + std::string(bad) + "'; it takes a whole number from 1 to 16\n");
    }
    for (const char *good : {"1", "16", ""}) {
        setenv("ZDL_THREADS", good, 1);
        Output r = batch("KEX_Abs", "1\n-2\n");
        EXPECT_EQ(r.status, 0) << good << ": " << r.err;
        EXPECT_EQ(r.out, "1\n2\n");
    }
    unsetenv("ZDL_THREADS");
}

// The worst mix of lines for memory: each long line (256 KiB) makes its
// block take in the most input (1 MiB), and the short lines after it give
// the most results per byte, the more with --hex. Forty of them fill every
// block of the ring at the most threads.
TEST(ZdlMemory, BatchModeStaysWithinItsBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine inflate the resident set";
#else
    std::string unit = std::string(256 * 1024, ' ');
    unit.front() = '1';
    unit += '\n';
    unit += repeat("1\n", 384 * 1024);
    const std::string input = repeat(unit, 40);
    const std::string expected = repeat(repeat("0x1p+0\n", 384 * 1024 + 1), 40);
    for (const char *threads : {"16", "8", "1"}) {
        SCOPED_TRACE(threads);
        setenv("ZDL_THREADS", threads, 1);
        Input in;
        in.text = input;
        in.measurePeak = true;
        Output r = zdl({"call", pluginPath(), "KEX_Abs", "--hex"}, in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(r.peakKiB, 0);
        EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes";
        EXPECT_LT(r.peakKiB, 64 * 1024) << "peak resident set " << r.peakKiB << " KiB";
        std::printf("ZDL_THREADS=%s --hex, worst mix of lines: peak %ld KiB\n", threads, r.peakKiB);
    }
    unsetenv("ZDL_THREADS");
#endif
}

// Less and less address space, down to where zdl cannot start its work: a
// run ends with all its results, or with "out of memory" (exit 2) after the
// results of the lines before it, never with a signal. At some limit the
// message comes after results already written.
TEST(ZdlMemory, AllocationFailureIsAMessageAfterTheResultsBefore) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves far more address space than any limit here";
#else
    std::string input, expected;
    for (int i = 1; i <= 300000; ++i) {
        input += std::to_string(i);
        input += '\n';
        expected += shortest(i);  // 300000 is 3e+05
        expected += '\n';
    }
    setenv("ZDL_THREADS", "1", 1);
    bool partial = false, floor = false;
    for (int kib = 16384; kib > 4096 && !floor; kib -= 256) {
        SCOPED_TRACE(std::to_string(kib) + " KiB of address space");
        setenv("ZDL_PEAK_LIMIT_KIB", std::to_string(kib).c_str(), 1);
        Input in;
        in.text = input;
        in.measurePeak = true;
        Output r = zdl({"call", pluginPath(), "KEX_Abs"}, in);
        ASSERT_TRUE(r.status == 0 || r.status == 2) << "status " << r.status << ": " << r.err;
        ASSERT_EQ(expected.compare(0, r.out.size(), r.out), 0) << "the output is no prefix of the results";
        ASSERT_TRUE(r.out.empty() || r.out.back() == '\n');
        if (r.status == 0) {
            EXPECT_EQ(r.out.size(), expected.size());
            continue;
        }
        const std::size_t lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        if (r.err == "zdl: out of memory\n") {
            EXPECT_EQ(lines, 0u);
            floor = true;  // too little to begin
        } else {
            ASSERT_EQ(r.err, "zdl: line " + std::to_string(lines + 1) + ": out of memory\n");
            partial = partial || lines > 0;
        }
    }
    unsetenv("ZDL_PEAK_LIMIT_KIB");
    unsetenv("ZDL_THREADS");
    EXPECT_TRUE(floor) << "no limit was too small";
    EXPECT_TRUE(partial) << "no limit failed after results were written";
#endif
}

// ---------------------------------------------------------------- writing

TEST_P(ZdlBatch, FailedWritesAreReported) {
    const std::string input = repeat("212\n", 100000);
    Input in;
    in.text = input;
    in.sink = Sink::full;
    Output r = zdl({"call", pluginPath(), "KEX_Far2Cel"}, in);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zdl: writing standard output: No space left on device\n");

    in.sink = Sink::closed;
    r = zdl({"call", pluginPath(), "KEX_Far2Cel"}, in);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zdl: writing standard output: Bad file descriptor\n");

    // A reader that has gone ends zdl quietly, as SIGPIPE ends Unix tools,
    // whether zdl starts with the signal ignored or at its default.
    in.sink = Sink::closedPipe;
    for (bool byDefault : {false, true}) {
        in.defaultBrokenPipe = byDefault;
        r = zdl({"call", pluginPath(), "KEX_Far2Cel"}, in);
        EXPECT_EQ(r.status, 128 + SIGPIPE);
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ZdlBatch, ::testing::Values("1", "3"),
                         [](const auto &info) { return std::string("threads") + info.param; });

}  // namespace
}  // namespace zdl::test
