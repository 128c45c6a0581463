// What zdl writes, for every command: a failed write is reported, never
// success; and text from a plug-in or a path never reaches the terminal or a
// JSON reader raw.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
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

// Every command that writes to standard output, with what it writes.
std::vector<std::vector<std::string>> everyCommand() {
    const std::string p = pluginPath();
    return {{"--help"},           {"--version"},      {"list", p},          {"list", p, "--json"},
            {"check", p},         {"list", "--help"}, {"call", "--help"},   {"check", "--help"},
            {"call", p, "KEX_Abs", "1"}, {"compare", p, p, "--count", "10"}, {"compare", "--help"},
            {"bench", p, "KEX_Abs", "--short"}, {"bench", "--help"}};
}

TEST(ZdlOutput, EveryCommandReportsAFailedWrite) {
    for (const std::vector<std::string> &args : everyCommand()) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        Input in;
        in.sink = Sink::full;
        Output r = zdl(args, in);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zdl: writing standard output: No space left on device\n");

        in.sink = Sink::closed;
        r = zdl(args, in);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zdl: writing standard output: Bad file descriptor\n");

        // The reader gone: quiet, and the status SIGPIPE gives, whether zdl
        // starts with the signal ignored (as here) or at its default.
        in.sink = Sink::closedPipe;
        for (bool byDefault : {false, true}) {
            in.defaultBrokenPipe = byDefault;
            r = zdl(args, in);
            EXPECT_EQ(r.status, 128 + SIGPIPE);
            EXPECT_EQ(r.err, "");
        }
    }
}

// ---------------------------------------------------------------- escaping

// No byte below 0x20 but the newline, no DEL, no C1 control, and valid UTF-8
// throughout: nothing a terminal would obey.
void expectHarmless(const std::string &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        ASSERT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << "raw byte " << int(c) << " at " << i << " in " << text;
        if (c < 0x80) continue;
        std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        ASSERT_NE(n, 0u) << "byte " << int(c) << " at " << i << " starts no UTF-8 character in " << text;
        ASSERT_LE(i + n, text.size());
        for (std::size_t k = 1; k < n; ++k)
            ASSERT_EQ(static_cast<unsigned char>(text[i + k]) & 0xc0, 0x80) << "at " << i << " in " << text;
        ASSERT_FALSE(c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) << "a C1 control in " << text;
        i += n - 1;
    }
}

// Columns on a terminal, for the text zdl prints here: ASCII, and the three
// CJK characters of the fixture, two columns each.
std::size_t columns(const std::string &text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xe0) {
            n += 2;
            i += 2;
        } else if ((c & 0xc0) != 0x80) {
            n += 1;
        }
    }
    return n;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ZdlEscaping, ListShowsHostileTextEscaped) {
    Output r = zdl({"list", fixture("hostile_text")});
    ASSERT_EQ(r.status, 0) << r.err;
    expectHarmless(r.out);
    for (const char *part : {"FIX_Esc\\x1b[2J", "New\\x0aline", "Back\\\\x0a slash", "FIX_\\xf5\\xff\\xf7\\xbf\\xbf\\xbf",
                             "\\xc2\\x9bC1", "\\x1b]0;owned\\x07", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e  "})
        EXPECT_TRUE(contains(r.out, part)) << part << " in\n" << r.out;
    // The typeCode column starts at the same column on every row, the wide
    // name's included.
    std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 7u) << r.out;
    const std::size_t at = columns(rows[1].substr(0, rows[1].find("typeCode")));
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_EQ(columns(rows[i].substr(0, rows[i].find("48"))), at) << rows[i];
}

// Strict: the bytes must be UTF-8 and the text one JSON document.
bool strictJson(const std::string &text, std::string &why) {
    const std::string file = scratchFolder() + "/document.json";
    std::ofstream(file, std::ios::binary) << text;
    const std::string command = "python3 -c \"import json, sys; "
                                "json.loads(open(sys.argv[1], 'rb').read().decode('utf-8', 'strict'))\" " +
                                file + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return false;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) why += buffer;
    int status = pclose(p);
    std::remove(file.c_str());
    return status == 0;
}

TEST(ZdlEscaping, JsonIsValidUtf8WithTheBytesBeside) {
    if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    Output r = zdl({"list", "--json", fixture("hostile_text")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string why;
    EXPECT_TRUE(strictJson(r.out, why)) << why << r.out;
    // Each invalid byte is U+FFFD, and the name's bytes stand beside it, so
    // that it stays apart from a real U+FFFD or a real "ø".
    EXPECT_TRUE(contains(r.out, "\"name\": \"FIX_\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\", "
                                "\"nameBytes\": \"4649585ff5fff7bfbfbf\""))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"name\": \"FIX_Esc\\u001b[2J\", \"argumentCount\": 2, "
                                "\"labels\": [\"New\\nline\", \"Back\\\\x0a slash\"]"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "\"labelBytes\": [\"4e65")) << "valid labels need no bytes";
    for (const std::string &plugin : {pluginPath(), fixture("good")}) {
        Output other = zdl({"list", "--json", plugin});
        why.clear();
        EXPECT_TRUE(strictJson(other.out, why)) << plugin << ": " << why;
    }
}

TEST(ZdlEscaping, MessagesShowHostileTextEscaped) {
    const std::string p = fixture("hostile_text");
    // An unknown name: the list after it, the empty name shown as one.
    Output r = zdl({"call", p, "FIX_Nope", "1"});
    EXPECT_EQ(r.status, 2);
    expectHarmless(r.err);
    EXPECT_TRUE(contains(r.err, "its functions: FIX_Esc\\x1b[2J, FIX_\\xf5\\xff\\xf7\\xbf\\xbf\\xbf, "
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e, '', FIX_Title"))
        << r.err;
    // The labels of the count message.
    r = zdl({"call", p, "FIX_Esc\x1b[2J", "1"});
    EXPECT_EQ(r.status, 2);
    expectHarmless(r.err);
    EXPECT_EQ(r.err, "zdl: FIX_Esc\\x1b[2J takes 2 arguments (New\\x0aline, Back\\\\x0a slash), got 1\n");
    r = zdl({"call", p, "FIX_Title"});
    EXPECT_EQ(r.status, 0) << r.err;  // a function of one argument with no input: no call, no output
    // And a name that is near one of them.
    r = zdl({"call", p, "FIX_Titel", "1"});
    expectHarmless(r.err);
    EXPECT_TRUE(contains(r.err, "did you mean FIX_Title?")) << r.err;
}

// zdl sets the count to INT32_MIN before the call: a plug-in that writes that
// value is not told that it wrote nothing.
TEST(ZdlMessages, ACountOfInt32MinIsNamedAsWhatItMayBe) {
    Output r = zdl({"check", fixture("count_min")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, "FAIL  count within the table's 20 slots: count -2147483648, or the count was not written"))
        << r.out;
    r = zdl({"list", fixture("count_min")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "count -2147483648, or the count was not written")) << r.err;
}

TEST(ZdlEscaping, PathsAreEscapedWherePrinted) {
    // A copy of a plug-in under a name with an escape sequence, a newline
    // and a backslash.
    const std::string hostile = scratchFolder() + "/we\x1b[31mird\\x0a\nname.so";
    {
        std::ifstream from(fixture("good"), std::ios::binary);
        std::ofstream to(hostile, std::ios::binary);
        to << from.rdbuf();
    }
    const std::string shown = scratchFolder() + "/we\\x1b[31mird\\\\x0a\\x0aname.so";
    Output r = zdl({"list", hostile});
    EXPECT_EQ(r.status, 0) << r.err;
    expectHarmless(r.out);
    EXPECT_EQ(lines(r.out)[0], shown + ": 3 functions");
    r = zdl({"call", hostile, "FIX_None", "1"});
    expectHarmless(r.err);
    EXPECT_EQ(r.err.rfind("zdl: " + shown + " has no function 'FIX_None'", 0), 0u) << r.err;
    // A path that is not there, and one that is no library.
    r = zdl({"list", hostile + ".missing"});
    expectHarmless(r.err);
    EXPECT_EQ(r.err, "zdl: " + shown + ".missing: no such file\n");
    const std::string text = scratchFolder() + "/no\x1b]0;t\x07lib.so";
    std::ofstream(text) << "not a library\n";
    r = zdl({"check", text});
    EXPECT_EQ(r.status, 2);
    expectHarmless(r.err);
    EXPECT_TRUE(contains(r.err, "no\\x1b]0;t\\x07lib.so: not a loadable library")) << r.err;
    unlink(hostile.c_str());
    unlink(text.c_str());
}

}  // namespace
}  // namespace zdl::test
