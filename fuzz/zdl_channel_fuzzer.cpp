// The parent's reading of check's channel under arbitrary bytes: whatever a
// plug-in writes into it. Beyond "no crash and no sanitizer report", every
// run holds these properties and aborts on the first that fails:
//
//   - what the reader keeps stays bounded: one partial record of at most
//     64 KiB, the last context, at most one result per rule (each a rule
//     this child judges, its outcome one of three, failures there exactly
//     when it failed) and at most one timing per table position (1 to 20);
//     the last rule is -1 or a rule;
//   - once it has seen "done" or a violation, it takes nothing more;
//   - the outcome does not depend on how the bytes arrive: all at once, or
//     cut into pieces of 1 to 64 bytes, gives the same records, the same
//     violation and the same state;
//   - a record the child's own writer makes from the fields read back is
//     accepted by a reader in the same state (the writer and the reader
//     agree on escaping).
//
// Input: byte 0 chooses the first rule the child judges (modulo the number
// of rules), byte 1 seeds where the input is cut; the rest is the channel.
// The key is fixed, so that the dictionary can hold it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/channel.hpp"

namespace {

const std::string key = "00112233445566778899aabbccddeeff";

void require(bool ok) {
    if (!ok) std::abort();
}

void holdsBounds(const zdl::ChannelReader &r, int firstRule) {
    require(r.pending() <= zdl::channel::maxRecord);
    require(r.lastContext().size() <= zdl::channel::maxContext);
    require(r.lastRule() >= -1 && r.lastRule() < zdl::ruleTotal);
    require(r.results().size() <= std::size_t(zdl::ruleTotal));
    bool seen[zdl::ruleTotal] = {};
    for (const auto &[rule, result] : r.results()) {
        require(rule >= firstRule && rule < zdl::ruleTotal && !seen[rule]);
        seen[rule] = true;
        require(int(result.outcome) >= 0 && int(result.outcome) <= 2);
        require((result.outcome == zdl::RuleOutcome::failed) == (result.failures > 0));
        require(result.detail.size() <= zdl::channel::maxRecord);
    }
    require(r.timings().size() <= std::size_t(zdl::channel::maxPositions));
    for (const zdl::CallTiming &t : r.timings())
        require(t.position >= 1 && t.position <= zdl::channel::maxPositions && t.calls > 0 && t.name.size() <= 1024);
    require(r.total() <= zdl::channel::maxTotal);
}

bool sameState(const zdl::ChannelReader &a, const zdl::ChannelReader &b) {
    if (a.violation() != b.violation() || a.done() != b.done() || a.loaded() != b.loaded() ||
        a.sawAt() != b.sawAt() || a.lastRule() != b.lastRule() || a.lastContext() != b.lastContext() ||
        a.errored() != b.errored() || a.error() != b.error() || a.results().size() != b.results().size() ||
        a.timings().size() != b.timings().size())
        return false;
    for (std::size_t i = 0; i < a.results().size(); ++i) {
        const auto &x = a.results()[i], &y = b.results()[i];
        if (x.first != y.first || x.second.outcome != y.second.outcome || x.second.failures != y.second.failures ||
            x.second.detail != y.second.detail)
            return false;
    }
    for (std::size_t i = 0; i < a.timings().size(); ++i) {
        const auto &x = a.timings()[i], &y = b.timings()[i];
        if (x.position != y.position || x.name != y.name || x.calls != y.calls || x.microseconds != y.microseconds)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int firstRule = data[0] % zdl::ruleTotal;
    unsigned seed = data[1];
    const char *text = reinterpret_cast<const char *>(data + 2);
    const std::size_t n = size - 2;

    zdl::ChannelReader whole(key, firstRule);
    const std::size_t wholeCount = whole.feed(text, n);
    holdsBounds(whole, firstRule);

    zdl::ChannelReader pieces(key, firstRule);
    std::size_t count = 0;
    for (std::size_t at = 0; at < n;) {
        seed = seed * 1103515245u + 12345u;
        std::size_t cut = 1 + (seed >> 16) % 64;
        if (cut > n - at) cut = n - at;
        const bool finished = pieces.done() || pieces.violated();
        const std::size_t took = pieces.feed(text + at, cut);
        require(!finished || took == 0);
        count += took;
        holdsBounds(pieces, firstRule);
        at += cut;
    }
    require(count == wholeCount);
    require(sameState(whole, pieces));

    // The writer's record of what was read back goes through again: a
    // context and a result in the form the child sends them.
    if (!whole.violated() && !whole.done() && whole.loaded() && !whole.errored() && whole.pending() == 0) {
        zdl::ChannelReader again = whole;
        // Every line read so far was a record: the next one's number.
        std::size_t records = 0;
        for (std::size_t i = 0; i < n; ++i) records += text[i] == '\n';
        const std::string record =
            zdl::channelRecord(records, key, {"at", std::to_string(whole.lastRule() < 0 ? 0 : whole.lastRule()),
                                              whole.lastContext()});
        require(again.feed(record.data(), record.size()) == 1);
        require(again.lastContext() == whole.lastContext());
    }
    return 0;
}
