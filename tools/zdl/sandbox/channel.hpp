// The check channel's records, as the parent reads them. The child writes
// one record a line, fields separated by tabs (\, tab and newline escaped):
//
//   SEQ KEY KIND FIELDS...
//
// SEQ counts the child's records from 0, one by one. KEY is empty in the
// records sent before the parent has handed the child its key (the parent
// sends it once the plug-in has loaded), and the key itself in every record
// after. The kinds:
//
//   start FILTER           record 0, before the plug-in loads: "on" when the
//                          child runs under its seccomp filter, else why not
//   at RULE CONTEXT        what the child is about to do (RULE -1: loading,
//                          only as record 1)
//   loaded                 record 2: the library is loaded, the parent sends
//                          the key
//   error MESSAGE          record 2 instead: the library cannot be used
//   rule RULE OUTCOME FAILURES DETAIL
//                          a rule judged, at most once each, none before the
//                          first rule the child was asked to judge
//   alive                  a callback returned (sent at most every 100 ms)
//   time POSITION CALLS MICROSECONDS NAME
//                          how long a function's calls took
//   done                   the last record
//
// Whatever else arrives — another kind, a field out of range, a number
// that is not one, a wrong key or number, a record over 64 KiB, more than
// 64 MiB of records in all — is a violation: the plug-in wrote into the
// checker's channel, and nothing after it is believed. What the reader keeps
// is bounded whatever comes: one partial record, the last context and at most
// one result per rule and one timing per function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/registry.hpp"

namespace zdl {

namespace channel {
constexpr std::size_t maxRecord = 64 * 1024;                 // one record, its newline excluded
constexpr unsigned long long maxTotal = 64ull * 1024 * 1024;  // every record of one child
constexpr std::size_t maxContext = 4096;                      // an "at" context, escaped
constexpr std::size_t keyLength = 32;                         // hexadecimal digits
constexpr int maxPositions = 20;                              // the table's slots
}  // namespace channel

// How long one function's calls took in the child.
struct CallTiming {
    int position = 0;  // 1-based table position
    std::string name;
    unsigned long long calls = 0;
    unsigned long long microseconds = 0;
};

class ChannelReader {
public:
    // `key`: what every record after "loaded" carries; `firstRule`: the
    // first rule this child judges.
    ChannelReader(std::string key, int firstRule) : key_(std::move(key)), firstRule_(firstRule) {}

    // Takes in what the pipe gave; returns the number of records accepted.
    // After a violation or "done" nothing more is read.
    std::size_t feed(const char *data, std::size_t size);

    bool violated() const { return !violation_.empty(); }
    const std::string &violation() const { return violation_; }  // what was wrong, as a phrase
    bool done() const { return done_; }
    bool loaded() const { return loaded_; }  // the key is due
    bool filtered() const { return filtered_; }  // record 0 said "on"
    bool sawAt() const { return sawAt_; }
    int lastRule() const { return lastRule_; }
    const std::string &lastContext() const { return lastContext_; }
    bool errored() const { return errored_; }
    const std::string &error() const { return error_; }
    const std::vector<std::pair<int, RuleResult>> &results() const { return results_; }
    const std::vector<CallTiming> &timings() const { return timings_; }
    // Bytes held for a record not yet complete (at most channel::maxRecord).
    std::size_t pending() const { return partial_.size(); }
    unsigned long long total() const { return total_; }

private:
    void record(std::string_view line);
    void reject(std::string why);

    std::string key_;
    int firstRule_;
    std::string partial_;
    unsigned long long total_ = 0;
    unsigned long long next_ = 0;  // the number the next record carries
    std::string violation_;
    bool done_ = false;
    bool loaded_ = false;
    bool filtered_ = false;
    bool sawAt_ = false;
    int lastRule_ = -1;
    std::string lastContext_;
    bool errored_ = false;
    std::string error_;
    std::vector<std::pair<int, RuleResult>> results_;
    std::vector<bool> judged_ = std::vector<bool>(ruleTotal, false);
    std::vector<CallTiming> timings_;
};

// The child's side of a record: the fields joined, each escaped.
std::string channelRecord(unsigned long long seq, const std::string &key, const std::vector<std::string> &fields);

// A new key, from the system's random source.
std::string channelKey();

}  // namespace zdl
