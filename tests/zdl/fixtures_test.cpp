// zdl check, list and call on plug-ins that break the host interface, each in
// one way: check names the broken rule, list and call refuse, nothing crashes.
#include <gtest/gtest.h>

#include <fstream>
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
constexpr int ruleCount = int(zdl::ruleTotal);

// The text of the rule with that id; a test that names no rule fails.
std::string ruleText(const std::string &id) {
    const RuleInfo *r = findRule(id);
    EXPECT_NE(r, nullptr) << "no rule " << id;
    return r ? r->text : "";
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

// zdl check on a plug-in whose table holds: every line "ok", exit 0.
void expectAllHold(const std::string &plugin) {
    Output r = zdl({"check", plugin});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), std::size_t(ruleCount)) << r.out;
    for (int i = 0; i < ruleCount; ++i)
        EXPECT_EQ(got[i].rfind(std::string("ok    ") + registry[i].text, 0), 0u) << got[i];
}

TEST(ZdlCheck, WellFormedPluginsHoldEveryRule) {
    expectAllHold(tamberlo::test::pluginPath());
    expectAllHold(fixture("good"));
    expectAllHold(fixture("full_table"));
    Output r = zdl({"check", tamberlo::test::pluginPath()});
    EXPECT_EQ(lines(r.out)[0], "ok    count within the table's 20 slots: 7 functions");
}

struct Broken {
    const char *fixture;
    // The rules that fail, by id, and a part of each one's line.
    std::vector<std::pair<std::string, std::string>> failures;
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
};

TEST(ZdlCheck, EachBrokenRuleIsReported) {
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.fixture);
        Output r = zdl({"check", fixture(b.fixture)});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> got = lines(r.out);
        ASSERT_EQ(got.size(), std::size_t(ruleCount)) << r.out;
        for (int i = 0; i < ruleCount; ++i) {
            const std::string *part = nullptr;
            for (const auto &f : b.failures)
                if (f.first == registry[i].id) part = &f.second;
            if (part) {
                EXPECT_EQ(got[i].rfind(std::string("FAIL  ") + registry[i].text, 0), 0u) << got[i];
                EXPECT_TRUE(contains(got[i], *part)) << got[i] << "\nwants: " << *part;
            } else {
                EXPECT_EQ(got[i].rfind(std::string("ok    ") + registry[i].text, 0), 0u) << got[i];
            }
        }
    }
}

TEST(ZdlCheck, ListAndCallRefuseABrokenTable) {
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.fixture);
        const std::string first = ruleText(b.failures[0].first);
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
            EXPECT_TRUE(contains(r.err, "the table breaks the host interface: " + first)) << r.err;
        }
    }
}

// The registry is the one list of rules: check --help and the README give
// every rule's id and text from it, in its order.
TEST(ZdlCheck, HelpAndReadmeListEveryRule) {
    Output help = zdl({"check", "--help"});
    EXPECT_EQ(help.status, 0);
    std::ifstream file(ZDL_README, std::ios::binary);
    std::stringstream readme;
    readme << file.rdbuf();
    ASSERT_FALSE(readme.str().empty()) << ZDL_README;
    std::size_t helpAt = 0, readmeAt = 0;
    for (const RuleInfo &r : registry) {
        SCOPED_TRACE(r.id);
        std::size_t h = help.out.find(std::string(r.id) + " ");
        EXPECT_NE(h, std::string::npos);
        EXPECT_TRUE(h != std::string::npos && help.out.find(r.text, h) != std::string::npos);
        EXPECT_GE(h, helpAt);
        helpAt = h == std::string::npos ? helpAt : h;
        const std::string row = "| `" + std::string(r.id) + "` | " + r.text + " | " + kindName(r.kind) + " |";
        std::size_t m = readme.str().find(row);
        EXPECT_NE(m, std::string::npos) << "README lacks: " << row;
        EXPECT_GE(m, readmeAt);
        readmeAt = m == std::string::npos ? readmeAt : m;
    }
}

}  // namespace
}  // namespace zdl::test
