// NaN results, the same bits on every build: the x87's. The cases and their
// results were recorded from the x87 unit itself (nan/x87_nan_cases.cpp,
// under Wine) into nan_cases.txt: quiet and signalling NaNs of both signs
// with several payloads, alone, beside numbers and infinities, and in pairs,
// equal significands included. Each is called through the table in every
// rounding mode, the bit patterns passed and read back through memory (an
// x87 load would quiet a signalling argument before the routine sees it),
// and compared bit for bit.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

struct NanCase {
    std::string function;
    uint64_t x, y, result;
    int line;
};

bool parseBits(const std::string &text, uint64_t &out) {
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, 16);
    return ec == std::errc() && ptr == end && text.size() == 16;
}

std::vector<NanCase> readCases(std::string &error) {
    std::vector<NanCase> out;
    std::ifstream in(TAMBERLO_NAN_CASES_PATH);
    if (!in) {
        error = "cannot open " TAMBERLO_NAN_CASES_PATH;
        return out;
    }
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        NanCase c{};
        std::string x, y, result, rest;
        fields >> c.function >> x >> y >> result;
        c.line = line;
        if (!parseBits(x, c.x) || (y != "-" && !parseBits(y, c.y)) || !parseBits(result, c.result) ||
            (fields >> rest)) {
            error = "line " + std::to_string(line) + " is not a case: " + text;
            return {};
        }
        out.push_back(c);
    }
    return out;
}

uint64_t callOnBits(const FunctionDescriptor *d, uint64_t x, uint64_t y) {
    double args[2], result;
    std::memcpy(&args[0], &x, sizeof x);
    std::memcpy(&args[1], &y, sizeof y);
    std::memset(&result, 0xA5, sizeof result);
    double *pointers[2] = {&args[0], &args[1]};
    d->callback(0, 0, 0, pointers, 0, &result);
    uint64_t out;
    std::memcpy(&out, &result, sizeof out);
    return out;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

TEST(NanResults, TheX87sBitsOnEveryBuild) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    std::string error;
    const std::vector<NanCase> cases = readCases(error);
    ASSERT_FALSE(cases.empty()) << error;

    std::map<std::string, const FunctionDescriptor *> descriptors;
    for (const FnInfo &f : functions) {
        descriptors[f.name] = plugin().find(f.name);
        ASSERT_NE(descriptors[f.name], nullptr) << f.name;
    }

    useHostDefaults();
    std::map<std::string, std::size_t> perFunction, mismatches;
    std::size_t failures = 0;
    for (const NanCase &c : cases) {
        auto d = descriptors.find(c.function);
        ASSERT_NE(d, descriptors.end()) << "line " << c.line << ": no function " << c.function;
        ++perFunction[c.function];
        for (const RoundingMode &mode : roundingModes) {
            uint64_t got;
            {
                ScopedRounding rounding(mode.fe);
                got = callOnBits(d->second, c.x, c.y);
            }
            if (got != c.result) {
                ++mismatches[c.function];
                if (++failures <= 20)
                    ADD_FAILURE() << c.function << "(" << hex(c.x) << ", " << hex(c.y) << ") under "
                                  << mode.name << " gave " << hex(got) << ", the x87 "
                                  << hex(c.result) << " (line " << c.line << ")";
            }
        }
    }
    for (const FnInfo &f : functions) {
        std::cout << f.name << ": " << perFunction[f.name] << " cases, " << mismatches[f.name]
                  << " mismatches in 4 modes\n";
        EXPECT_GT(perFunction[f.name], 0u) << f.name << " has no case";
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace tamberlo::test
