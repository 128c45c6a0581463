// The commands of zdl through its executable, on the Tamberlo plug-in and on
// test plug-ins built beside the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run.hpp"
#include "support/plugin.hpp"

namespace zdl::test {
namespace {

using tamberlo::test::pluginPath;

const char *const tamberloNames[] = {"KEX_Abs",      "KEX_Far2Cel", "KEX_Cel2Far",   "KEX_Miles2Km",
                                     "KEX_Km2Miles", "KEX_PolarR",  "KEX_PolarTheta"};

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// An error: status 2, nothing on standard output, and a message on standard
// error that holds every one of `parts`.
void expectError(const Output &r, const std::vector<std::string> &parts) {
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.rfind("zdl: ", 0) == 0) << r.err;
    for (const std::string &p : parts) EXPECT_TRUE(contains(r.err, p)) << "missing " << p << " in " << r.err;
}

TEST(ZdlUsage, HelpForEachCommand) {
    Output main = zdl({"--help"});
    EXPECT_EQ(main.status, 0);
    EXPECT_EQ(main.err, "");
    for (const char *word : {"zdl list PLUGIN [--json]", "zdl call PLUGIN FUNCTION [ARG...]",
                             "zdl check PLUGIN", "--version"})
        EXPECT_TRUE(contains(main.out, word)) << word;

    for (const char *command : {"list", "call", "check"}) {
        Output r = zdl({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, std::string("Usage: zdl ") + command + " PLUGIN")) << r.out;
        // Help comes before anything else, even with a plug-in that is not there.
        Output late = zdl({command, "/nonexistent/plugin.so", "--help"});
        EXPECT_EQ(late.status, 0) << command;
        EXPECT_EQ(late.out, r.out);
    }
}

TEST(ZdlUsage, Version) {
    Output r = zdl({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zdl " ZDL_EXPECTED_VERSION "\n");
}

TEST(ZdlUsage, MistakesOnTheCommandLine) {
    const std::string p = pluginPath();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"list"}, "list takes one PLUGIN"},
        {{"list", p, p}, "list takes one PLUGIN"},
        {{"check"}, "check takes one PLUGIN"},
        {{"call", p}, "call takes PLUGIN and FUNCTION"},
        {{"list", p, "--bogus"}, "unknown option --bogus"},
        {{"call", p, "KEX_Abs", "1", "--json"}, "unknown option --json"},
        {{"check", p, "--hex"}, "unknown option --hex"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        expectError(zdl(c.args), {c.message, "--help"});
    }
}

TEST(ZdlList, TamberloAsText) {
    Output r = zdl({"list", pluginPath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, pluginPath() + ": 7 functions\n"
                     " #  name            typeCode  type codes  arguments\n"
                     " 1  KEX_Abs         48        48          Number\n"
                     " 2  KEX_Far2Cel     48        48          Farenheit Degrees\n"
                     " 3  KEX_Cel2Far     48        48          Celsius Degrees\n"
                     " 4  KEX_Miles2Km    48        48          Miles\n"
                     " 5  KEX_Km2Miles    48        48          kilometers\n"
                     " 6  KEX_PolarR      48        48          X Coordinate, Y Coordinate\n"
                     " 7  KEX_PolarTheta  48        48          X Coordinate, Y Coordinate\n");
}

TEST(ZdlList, TamberloAsJson) {
    Output r = zdl({"list", "--json", pluginPath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n  \"plugin\": \"" + pluginPath() + "\",\n  \"count\": 7,\n  \"functions\": [\n"
              "    {\"position\": 1, \"name\": \"KEX_Abs\", \"argumentCount\": 1, \"labels\": [\"Number\"], \"typeCode\": 48, \"typeCodes\": [48]},\n"
              "    {\"position\": 2, \"name\": \"KEX_Far2Cel\", \"argumentCount\": 1, \"labels\": [\"Farenheit Degrees\"], \"typeCode\": 48, \"typeCodes\": [48]},\n"
              "    {\"position\": 3, \"name\": \"KEX_Cel2Far\", \"argumentCount\": 1, \"labels\": [\"Celsius Degrees\"], \"typeCode\": 48, \"typeCodes\": [48]},\n"
              "    {\"position\": 4, \"name\": \"KEX_Miles2Km\", \"argumentCount\": 1, \"labels\": [\"Miles\"], \"typeCode\": 48, \"typeCodes\": [48]},\n"
              "    {\"position\": 5, \"name\": \"KEX_Km2Miles\", \"argumentCount\": 1, \"labels\": [\"kilometers\"], \"typeCode\": 48, \"typeCodes\": [48]},\n"
              "    {\"position\": 6, \"name\": \"KEX_PolarR\", \"argumentCount\": 2, \"labels\": [\"X Coordinate\", \"Y Coordinate\"], \"typeCode\": 48, \"typeCodes\": [48]},\n"
              "    {\"position\": 7, \"name\": \"KEX_PolarTheta\", \"argumentCount\": 2, \"labels\": [\"X Coordinate\", \"Y Coordinate\"], \"typeCode\": 48, \"typeCodes\": [48]}\n"
              "  ]\n}\n");
}

TEST(ZdlList, AnyPluginOfTheInterface) {
    // No arguments, three arguments, two type codes, and labels with
    // quotes, a backslash, UTF-8 and a Latin-1 byte.
    Output r = zdl({"list", fixture("good"), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "\"count\": 3,"));
    // The Latin-1 byte is no UTF-8: U+FFFD stands in for it, and the labels'
    // bytes go beside them.
    EXPECT_TRUE(contains(r.out,
                         "{\"position\": 2, \"name\": \"FIX_Sum3\", \"argumentCount\": 3, \"labels\": "
                         "[\"First \\\"a\\\"\", \"Second\\\\b\", \"Third \xc2\xb0 \\ufffd\"], "
                         "\"labelBytes\": [\"466972737420226122\", \"5365636f6e645c62\", \"546869726420c2b020b5\"], "
                         "\"typeCode\": 48, \"typeCodes\": [48, 48]}"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "{\"position\": 3, \"name\": \"FIX_Pi\", \"argumentCount\": 0, "
                                "\"labels\": [], \"typeCode\": 48, \"typeCodes\": [48]}"))
        << r.out;

    Output text = zdl({"list", fixture("good")});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(contains(text.out, " 3  FIX_Pi     48        48          -\n")) << text.out;

    // Every slot in use.
    Output full = zdl({"list", fixture("full_table")});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_TRUE(contains(full.out, ": 20 functions\n"));
    EXPECT_TRUE(contains(full.out, " 1  FIX_F01"));
    EXPECT_TRUE(contains(full.out, "20  FIX_F20"));
}

struct Evaluation {
    std::string function;
    std::vector<std::string> args;
    std::string result;
};

TEST(ZdlCall, OneCallPrintsTheShortestRoundTrip) {
    const Evaluation cases[] = {
        {"KEX_Far2Cel", {"212"}, "100"},
        {"KEX_Cel2Far", {"37"}, "98.60000000000001"},
        {"KEX_Cel2Far", {"100"}, "212"},
        {"KEX_Km2Miles", {"1e-308"}, "6.213711922373336e-309"},
        {"KEX_Miles2Km", {"-0"}, "-0"},
        {"KEX_Abs", {"-0"}, "0"},
        {"KEX_Abs", {"-inf"}, "inf"},
        {"KEX_Abs", {"Infinity"}, "inf"},
        {"KEX_Abs", {"nan"}, "nan"},
        {"KEX_Abs", {"0x1p-1074"}, "5e-324"},
        {"KEX_Abs", {"-0X1.8P+1"}, "3"},
        {"KEX_Abs", {"+2.5"}, "2.5"},
        {"KEX_Abs", {"0.1"}, "0.1"},
        {"KEX_Abs", {"1e-320"}, "1e-320"},
        {"KEX_Abs", {"1.7976931348623157e308"}, "1.7976931348623157e+308"},
        {"KEX_PolarR", {"3", "4"}, "5"},
        {"KEX_PolarTheta", {"-1", "0"}, "3.141592653589793"},
        {"KEX_PolarTheta", {"-1", "-0"}, "-3.141592653589793"},
        // --hex: a hexadecimal float that reads back exactly.
        {"KEX_Far2Cel", {"212", "--hex"}, "0x1.9p+6"},
        {"KEX_Abs", {"--hex", "0x1p-1074"}, "0x0.0000000000001p-1022"},
        {"KEX_Abs", {"0x0.0000000000001p-1022"}, "5e-324"},
        {"KEX_Miles2Km", {"-0", "--hex"}, "-0x0p+0"},
        {"KEX_Abs", {"-inf", "--hex"}, "inf"},
        // After "--" every word is an argument.
        {"KEX_Abs", {"--", "-2"}, "2"},
        // Past the range of a double: the double the text rounds to, as
        // strtod reads it.
        {"KEX_Abs", {"1e999"}, "inf"},
        {"KEX_Miles2Km", {"--", "-1e999"}, "-inf"},
        {"KEX_Abs", {"2e-324"}, "0"},
        {"KEX_Miles2Km", {"--", "-1e-400"}, "-0"},
        {"KEX_Abs", {"3e-324"}, "5e-324"},
        {"KEX_Abs", {"0x1p-1075"}, "0"},
        {"KEX_Abs", {"0x1.00001p-1075"}, "5e-324"},
        {"KEX_Abs", {"0x1p1024"}, "inf"},
        {"KEX_Abs", {"0.0000000000000000000000000001e-300"}, "0"},
        {"KEX_Abs", {"100000000000000000000000000000e300"}, "inf"},
        // --hex shows a NaN's sign and payload, and reads it back.
        {"KEX_Abs", {"nan", "--hex"}, "nan(0x8000000000000)"},
        {"KEX_Abs", {"--hex", "--", "-nan(0x123)"}, "nan(0x123)"},
        {"KEX_Abs", {"--hex", "nan(0xfffffffffffff)"}, "nan(0xfffffffffffff)"},
    };
    for (const Evaluation &c : cases) {
        std::vector<std::string> args = {"call", pluginPath(), c.function};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Output r = zdl(args);
        SCOPED_TRACE(c.function + " " + (c.args.empty() ? "" : c.args[0]));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.result + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(ZdlCall, AnyPluginOfTheInterface) {
    const Evaluation cases[] = {
        {"FIX_Twice", {"21"}, "42"},
        {"FIX_Sum3", {"1", "2", "0.5"}, "3.5"},
        {"FIX_Pi", {}, "3.141592653589793"},
    };
    for (const Evaluation &c : cases) {
        std::vector<std::string> args = {"call", fixture("good"), c.function};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Output r = zdl(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.result + "\n") << c.function;
    }
    expectError(zdl({"call", fixture("good"), "FIX_Pi", "1"}), {"FIX_Pi takes no arguments, got 1"});
    expectError(zdl({"call", fixture("good"), "FIX_Sum3", "1", "2"}),
                {"FIX_Sum3 takes 3 arguments (First \"a\", Second\\\\b, Third \xc2\xb0 \\xb5), got 2"});
}

// What a host with other settings gets: every rounding mode, each against
// the routine called in that mode here, single calls and batch lines alike.
TEST(ZdlCall, RoundingModeOfTheCaller) {
    const struct {
        const char *name;
        int mode;
    } modes[] = {{"nearest", FE_TONEAREST}, {"up", FE_UPWARD}, {"down", FE_DOWNWARD}, {"zero", FE_TOWARDZERO}};
    const double inputs[] = {37, -37, 0.1, 1e300};
    std::set<std::string> seen;
    for (int position : {3, 4, 6}) {
        const FunctionDescriptor *d = tamberlo::test::plugin().table()[position - 1]->descriptor;
        for (const auto &m : modes) {
            std::string batchInput, expected;
            for (double x : inputs) {
                std::fesetround(m.mode);
                const double want = tamberlo::test::call(d, x, 2 * x);
                std::fesetround(FE_TONEAREST);
                std::vector<std::string> args = {"call", pluginPath(), d->name, "--round", m.name, "--hex", "--",
                                                 std::to_string(x)};
                if (d->argumentCount == 2) args.push_back(std::to_string(2 * x));
                Output r = zdl(args);
                char text[64];
                std::snprintf(text, sizeof text, "%a", want);
                EXPECT_EQ(r.status, 0) << r.err;
                double got = std::strtod(r.out.c_str(), nullptr);
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << d->name << " " << x << " --round " << m.name << ": " << r.out << " for " << text;
                seen.insert(std::string(d->name) + std::to_string(x) + r.out);
                batchInput += std::to_string(x);
                if (d->argumentCount == 2) {
                    batchInput += ' ';
                    batchInput += std::to_string(2 * x);
                }
                batchInput += '\n';
                expected += r.out;
            }
            Input in;
            in.text = batchInput;
            Output b = zdl({"call", pluginPath(), d->name, "--hex", "--round=" + std::string(m.name)}, in);
            EXPECT_EQ(b.status, 0) << b.err;
            EXPECT_EQ(b.out, expected) << d->name << " --round " << m.name;
        }
    }
    // The modes make a difference: more results than one mode gives.
    EXPECT_GT(seen.size(), 3u * std::size(inputs));
    expectError(zdl({"call", pluginPath(), "KEX_Abs", "1", "--round", "sideways"}),
                {"--round takes nearest, up, down or zero, not 'sideways'"});
    expectError(zdl({"call", pluginPath(), "KEX_Abs", "1", "--round"}), {"--round takes nearest, up, down or zero, not ''"});
    // The x87 precision is 32-bit Windows' alone.
    expectError(zdl({"call", pluginPath(), "KEX_Abs", "1", "--precision", "24"}),
                {"--precision is the x87 precision of 32-bit Windows; this build has none"});
}

// call --help, the README and zdl's manual say the same about ZDL_THREADS,
// lines and rounding.
TEST(ZdlCall, HelpAndReadmeAgree) {
    Output help = zdl({"call", "--help"});
    ASSERT_EQ(help.status, 0);
    // Each text on one line, as the line breaks differ.
    auto flat = [](std::string text) {
        for (char &c : text) c = c == '\n' ? ' ' : c;
        return text;
    };
    auto read = [&](const char *path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return flat(text.str());
    };
    const std::string texts[] = {flat(help.out), read(ZDL_README), read(ZDL_MANUAL)};
    const char *names[] = {"call --help", ZDL_README, ZDL_MANUAL};
    for (const char *part : {"ZDL_THREADS=N", "1 to 16", "1048576 bytes", "--round nearest|up|down|zero"})
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(contains(texts[i], part)) << part << " in " << names[i];
}

TEST(ZdlCall, UnknownFunctionNamesItAndListsTheFunctions) {
    for (const char *name : {"KEX_Nope", "kex_abs", "KEX_Abs "}) {
        Output r = zdl({"call", pluginPath(), name, "1"});
        SCOPED_TRACE(name);
        expectError(r, {"no function '" + std::string(name) + "'"});
        for (const char *known : tamberloNames) EXPECT_TRUE(contains(r.err, known)) << known;
    }
}

TEST(ZdlCall, UnknownFunctionSuggestsTheClosestNames) {
    const struct {
        const char *name;
        const char *suggestion;
    } cases[] = {
        {"KEX_Far2Ce", "did you mean KEX_Far2Cel?"},
        {"kex_abs", "did you mean KEX_Abs?"},
        {"KEX_Polar", "did you mean KEX_PolarR?"},
        {"KEX_PolarThet", "did you mean KEX_PolarTheta?"},
        {"KEX_Km2Mile", "did you mean KEX_Km2Miles?"},
    };
    for (const auto &c : cases) {
        Output r = zdl({"call", pluginPath(), c.name, "1"});
        expectError(r, {std::string("has no function '") + c.name + "'; " + c.suggestion + " Its functions: KEX_Abs,"});
    }
    Output far = zdl({"call", pluginPath(), "Frobnicate", "1"});
    expectError(far, {"has no function 'Frobnicate'; its functions: KEX_Abs,"});
    EXPECT_FALSE(contains(far.err, "did you mean"));
}

TEST(ZdlCall, WrongNumberOfArgumentsGivesCountAndLabels) {
    expectError(zdl({"call", pluginPath(), "KEX_PolarR", "3"}),
                {"KEX_PolarR takes 2 arguments (X Coordinate, Y Coordinate), got 1"});
    expectError(zdl({"call", pluginPath(), "KEX_PolarTheta", "1", "2", "3"}),
                {"KEX_PolarTheta takes 2 arguments (X Coordinate, Y Coordinate), got 3"});
    expectError(zdl({"call", pluginPath(), "KEX_Far2Cel", "1", "2"}),
                {"KEX_Far2Cel takes 1 argument (Farenheit Degrees), got 2"});
}

// The texts of not_numbers.txt, each with the quoted form zdl's message
// gives.
struct NotANumber {
    std::string text;
    std::string quoted;
};

std::vector<NotANumber> notNumbers() {
    std::vector<NotANumber> texts;
    std::ifstream file(ZDL_NOT_NUMBERS);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::string text;
        for (std::size_t i = 1; i + 1 < line.size(); ++i) {
            if (line.compare(i, 2, "\\x") == 0) {
                text.push_back(static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else {
                text.push_back(line[i]);
            }
        }
        texts.push_back({text, line});
    }
    return texts;
}

TEST(ZdlCall, NotANumberQuotesTheText) {
    const std::vector<NotANumber> cases = notNumbers();
    ASSERT_FALSE(cases.empty()) << ZDL_NOT_NUMBERS;
    for (const NotANumber &c : cases) {
        SCOPED_TRACE(c.quoted);
        expectError(zdl({"call", pluginPath(), "KEX_Abs", "--", c.text}), {"not a number: " + c.quoted});
        // The same text as a batch line, after a good one; a text with a
        // separator in it splits there instead, and an empty line has no
        // arguments.
        if (c.text.empty() || c.text.find_first_of(" \t,") != std::string::npos) continue;
        Input input;
        input.text = "1\n" + c.text + "\n";
        Output r = zdl({"call", pluginPath(), "KEX_Abs"}, input);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "1\n");
        EXPECT_EQ(r.err, "zdl: line 2: not a number: " + c.quoted + "\n");
    }
    expectError(zdl({"call", pluginPath(), "KEX_PolarR", "1", "y"}), {"not a number: 'y'"});
}

TEST(ZdlPlugin, ProblemsLoadingTheLibrary) {
    const std::string folder = scratchFolder();
    const std::string text = folder + "/text.so";
    std::ofstream(text) << "not a library\n";
    const std::string fifo = folder + "/fifo";
    ASSERT_TRUE(mkfifo(fifo.c_str(), 0600) == 0 || errno == EEXIST);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {folder + "/missing.so", "missing.so: no such file"},
        {"", "PLUGIN is an empty path"},
        {text, "text.so: not a loadable library"},
        {folder, "a folder, not a library"},
        {fixture("no_entry"), "exports no GetZDLFunctions"},
        // Never opened: the loader would wait on a pipe for ever.
        {fifo, "fifo: not a regular file"},
        {"/dev/null", "/dev/null: not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        expectError(zdl({"list", c.path}), {c.message});
        expectError(zdl({"call", c.path, "KEX_Abs", "1"}), {c.message});
        expectError(zdl({"check", c.path}), {c.message});
    }
}

TEST(ZdlPlugin, ANameIsAPathNeverASearch) {
    const std::string plugin = pluginPath();
    const std::string folder = plugin.substr(0, plugin.rfind('/'));
    const std::string file = plugin.substr(plugin.rfind('/') + 1);

    // A bare name is the file in the current folder.
    Input here;
    here.folder = folder;
    Output r = zdl({"list", file}, here);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, ": 7 functions"));

    // Elsewhere the same name is not found, though the library search path
    // holds it and the system library libm.so.6 is there for the asking.
    Input elsewhere;
    elsewhere.folder = scratchFolder();
    setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
    Output searched = zdl({"list", file}, elsewhere);
    unsetenv("LD_LIBRARY_PATH");
    expectError(searched, {file + ": no such file"});
    expectError(zdl({"list", "libm.so.6"}, elsewhere), {"libm.so.6: no such file"});
}

}  // namespace
}  // namespace zdl::test
