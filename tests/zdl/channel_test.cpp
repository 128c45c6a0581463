// The parent's reading of check's channel, record by record: what a child
// of zdl's writes is taken, and each way of breaking the protocol is a
// violation that names what was wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/channel.hpp"

namespace zdl {
namespace {

const std::string key = "0123456789abcdef0123456789abcdef";

// The records a child writes before the key, then `keyed` ones after it.
std::string conversation(const std::vector<std::vector<std::string>> &keyed) {
    std::string text = channelRecord(0, "", {"start", "on"}) + channelRecord(1, "", {"at", "-1", "loading"}) +
                       channelRecord(2, "", {"loaded"});
    unsigned long long seq = 3;
    for (const auto &fields : keyed) text += channelRecord(seq++, key, fields);
    return text;
}

TEST(ZdlChannel, TakesWhatTheChildWrites) {
    ChannelReader r(key, 0);
    const std::string text = conversation({{"at", "0", "GetZDLFunctions"},
                                           {"rule", "0", "0", "0", ""},
                                           {"at", "15", "FIX_Twice rounding nearest"},
                                           {"alive"},
                                           {"time", "1", "48", "120", "FIX_Twice"},
                                           {"time", "1", "2", "5", "FIX_Twice"},
                                           {"rule", "15", "1", "2", "FIX_Twice(1.5):\tMXCSR\n0x1f80 \\"},
                                           {"done"}});
    // Cut anywhere: one byte at a time.
    std::size_t taken = 0;
    for (char c : text) taken += r.feed(&c, 1);
    EXPECT_EQ(taken, 11u);
    EXPECT_EQ(r.violation(), "");
    EXPECT_TRUE(r.done() && r.loaded() && r.filtered());
    EXPECT_EQ(r.lastRule(), 15);
    EXPECT_EQ(r.lastContext(), "FIX_Twice rounding nearest");
    ASSERT_EQ(r.results().size(), 2u);
    EXPECT_EQ(r.results()[1].second.detail, "FIX_Twice(1.5):\tMXCSR\n0x1f80 \\");
    EXPECT_EQ(r.results()[1].second.failures, 2);
    ASSERT_EQ(r.timings().size(), 1u);
    EXPECT_EQ(r.timings()[0].calls, 50u);
    EXPECT_EQ(r.timings()[0].microseconds, 125u);
    // Nothing after "done".
    EXPECT_EQ(r.feed("x\n", 2), 0u);
    EXPECT_EQ(r.violation(), "");
}

TEST(ZdlChannel, EveryOtherRecordIsAViolation) {
    const std::string forged = conversation({});
    const struct {
        std::string text;
        std::string violation;
    } cases[] = {
        {"rule\t3\t0\t0\tforged\n", "a record that is not one of the checker's"},
        {"at\t30\tpwn\n", "a record that is not one of the checker's"},
        {channelRecord(0, "", {"at", "-1", "loading"}), "a first record other than the child's own"},
        {channelRecord(0, key, {"start", "on"}), "record 0 without the run's key"},
        {channelRecord(0, "", {"start", "on"}) + channelRecord(2, "", {"at", "-1", "x"}),
         "record 2 where record 1 was due"},
        {channelRecord(0, "", {"start", "on"}) + channelRecord(1, "", {"at", "0", "x"}),
         "a malformed \"at\" record"},
        {channelRecord(0, "", {"start", "on"}) + channelRecord(1, "", {"at", "-1", "x"}) +
             channelRecord(2, "", {"rule", "0", "0", "0", ""}),
         "a record before the library loaded"},
        {forged + channelRecord(3, "", {"done"}), "record 3 without the run's key"},
        {forged + channelRecord(3, "ffffffffffffffffffffffffffffffff", {"done"}), "record 3 without the run's key"},
        {forged + channelRecord(3, key, {"at", std::to_string(int(ruleTotal)), "x"}), "a malformed \"at\" record"},
        {forged + channelRecord(3, key, {"at", "+3", "x"}), "a malformed \"at\" record"},
        {forged + channelRecord(3, key, {"at", "3", std::string(4097, 'x')}), "a malformed \"at\" record"},
        {forged + "3\t" + key + "\tat\t3\tbad \\x escape\n", "a malformed \"at\" record"},
        {forged + channelRecord(3, key, {"rule", "3", "3", "0", ""}), "a malformed \"rule\" record"},
        {forged + channelRecord(3, key, {"rule", "3", "1", "0", "failed, no failures"}), "a malformed \"rule\" record"},
        {forged + channelRecord(3, key, {"rule", "3", "0", "1", "held, one failure"}), "a malformed \"rule\" record"},
        {forged + channelRecord(3, key, {"rule", "2", "0", "0", "before the first rule"}),
         "a malformed \"rule\" record"},
        {forged + channelRecord(3, key, {"rule", "3", "0", "0", ""}) + channelRecord(4, key, {"rule", "3", "0", "0", ""}),
         "a second result for one rule"},
        {forged + channelRecord(3, key, {"time", "21", "1", "1", "F"}), "a malformed \"time\" record"},
        {forged + channelRecord(3, key, {"time", "1", "0", "1", "F"}), "a malformed \"time\" record"},
        {forged + channelRecord(3, key, {"time", "1", "1", "1", "F"}) + channelRecord(4, key, {"time", "1", "1", "1", "G"}),
         "a \"time\" record that renames a function"},
        {forged + channelRecord(3, key, {"loaded"}), "a second \"loaded\""},
        {forged + channelRecord(3, key, {"error", "late"}), "a malformed \"error\" record"},
        {forged + channelRecord(3, key, {"shell", "rm"}), "a record of a kind the checker does not send"},
        {forged + channelRecord(3, key, {"alive", "extra"}), "a record of a kind the checker does not send"},
        {forged + std::string(70000, 'a'), "a record longer than 64 KiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        ChannelReader r(key, 3);
        r.feed(c.text.data(), c.text.size());
        EXPECT_EQ(r.violation(), c.violation);
        EXPECT_LE(r.pending(), channel::maxRecord);
        // Nothing is read after it.
        EXPECT_EQ(r.feed("x\n", 2), 0u);
    }
}

// Well-formed records without end: past 64 MiB in all they are a violation,
// and the reader holds no more than one record meanwhile.
TEST(ZdlChannel, AllRecordsTogetherAreBounded) {
    ChannelReader r(key, 0);
    std::string text = conversation({});
    r.feed(text.data(), text.size());
    unsigned long long seq = 3;
    std::size_t most = 0;
    while (!r.violated() && r.total() < 2 * channel::maxTotal) {
        std::string block;
        for (int i = 0; i < 1000; ++i) block += channelRecord(seq++, key, {"alive"});
        r.feed(block.data(), block.size());
        most = std::max(most, r.pending());
    }
    EXPECT_EQ(r.violation(), "more than 64 MiB of records");
    EXPECT_LE(most, channel::maxRecord);
}

}  // namespace
}  // namespace zdl
