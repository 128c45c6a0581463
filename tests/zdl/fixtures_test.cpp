// zdl check, list and call on plug-ins that break the host interface, each in
// one way: check names the broken rule, list and call refuse, nothing crashes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run.hpp"
#include "support/plugin.hpp"

namespace zdl::test {
namespace {

// The rule lines of zdl check, in their order.
const char *const rules[] = {
    "count within the table's 20 slots",
    "entries non-null and the element after the last null",
    "entries and descriptors readable, each with a callback",
    "descriptorCount 1",
    "entry and descriptor naming the same text",
    "each label list holding argumentCount labels then a null pointer",
    "each type-code list ending in a zero word",
    "reserved words zero",
    "a second call giving the same table and the same bytes",
};
constexpr int ruleCount = sizeof rules / sizeof rules[0];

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
        EXPECT_EQ(got[i].rfind(std::string("ok    ") + rules[i], 0), 0u) << got[i];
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
    // The rules that fail, by index, and a part of each one's line.
    std::vector<std::pair<int, std::string>> failures;
};

const Broken broken[] = {
    {"count_past_20", {{0, ": count 21"}}},
    {"negative_count", {{0, ": count -1"}}},
    {"null_entry", {{1, ": element 1 (function 2) is null"}}},
    {"no_end", {{1, ": element 2, after the last function, is not null"}}},
    {"null_descriptor", {{2, ": function 2 (FIX_Sum3): a null descriptor"}}},
    {"null_callback", {{2, ": function 1 (FIX_Twice): a null callback"}}},
    {"garbage_pointers",
     {{2, ": function 1 (FIX_Twice): its descriptor at 0x"},
      {4, ": function 2: the entry's name at 0x"}}},
    {"descriptor_count", {{3, ": function 3 (FIX_Pi): descriptorCount 2"}}},
    {"name_mismatch", {{4, ": function 1 (FIX_Twice): the descriptor names 'FIX_Thrice'"}}},
    {"long_name", {{4, "is not NUL-terminated within 1024 bytes (and 1 more)"}}},
    {"label_unterminated",
     {{5, ": function 1 (FIX_Twice) (1 argument): element 1 of the label list is 0x"}}},
    {"type_codes_unterminated",
     {{6, ": function 1 (FIX_Twice): the type-code list is unreadable at word 2, before any zero word"}}},
    {"reserved_nonzero", {{7, ": function 3 (FIX_Pi): a reserved word of the descriptor is not zero"}}},
    {"unstable", {{8, ": function 1 (FIX_Twice): different bytes after the second call"}}},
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
                if (f.first == i) part = &f.second;
            if (part) {
                EXPECT_EQ(got[i].rfind(std::string("FAIL  ") + rules[i], 0), 0u) << got[i];
                EXPECT_TRUE(contains(got[i], *part)) << got[i] << "\nwants: " << *part;
            } else {
                EXPECT_EQ(got[i].rfind(std::string("ok    ") + rules[i], 0), 0u) << got[i];
            }
        }
    }
}

TEST(ZdlCheck, ListAndCallRefuseABrokenTable) {
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.fixture);
        const std::string first = rules[b.failures[0].first];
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

}  // namespace
}  // namespace zdl::test
