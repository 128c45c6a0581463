#include "sandbox/channel.hpp"

#include <charconv>
#include <cstring>
#include <random>

#if !defined(_WIN32)
#  include <cerrno>
#  include <chrono>
#  include <cstdint>
#  include <sys/random.h>
#  include <unistd.h>
#endif

#include "sandbox/sandbox.hpp"

namespace zdl {

namespace {

// A decimal number in [low, high], the whole field.
template <typename T>
bool number(std::string_view text, T low, T high, T &out) {
    if (text.empty() || text.size() > 20 || text[0] == '+') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// An escaped field made plain; false when an escape is not one of \\, \t, \n.
bool plain(std::string_view text, std::string &out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) return false;
        const char c = text[i];
        if (c == '\\') out.push_back('\\');
        else if (c == 't') out.push_back('\t');
        else if (c == 'n') out.push_back('\n');
        else return false;
    }
    return true;
}

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
        if (out.size() > 8) return out;  // more fields than any record has
    }
}

}  // namespace

void ChannelReader::reject(std::string why) {
    if (violation_.empty()) violation_ = std::move(why);
    partial_.clear();
    partial_.shrink_to_fit();
}

std::size_t ChannelReader::feed(const char *data, std::size_t size) {
    std::size_t accepted = 0;
    while (size > 0 && !violated() && !done_) {
        const char *nl = static_cast<const char *>(std::memchr(data, '\n', size));
        const std::size_t take = nl ? static_cast<std::size_t>(nl - data) : size;
        if (partial_.size() + take > channel::maxRecord)
            return reject("a record longer than 64 KiB"), accepted;
        total_ += take + (nl ? 1 : 0);
        if (total_ > channel::maxTotal) return reject("more than 64 MiB of records"), accepted;
        if (!nl) {
            partial_.append(data, take);
            return accepted;
        }
        if (partial_.empty()) {
            record(std::string_view(data, take));
        } else {
            partial_.append(data, take);
            std::string line = std::move(partial_);
            partial_.clear();
            record(line);
        }
        if (!violated()) ++accepted;
        data += take + 1;
        size -= take + 1;
    }
    // Bytes after "done" or a violation are not read.
    return accepted;
}

void ChannelReader::record(std::string_view line) {
    const std::vector<std::string_view> f = split(line);
    const std::string number_ = std::to_string(next_);
    unsigned long long seq = 0;
    if (f.size() < 3 || !number(f[0], 0ull, ~0ull, seq)) return reject("a record that is not one of the checker's");
    if (seq != next_) return reject("record " + std::to_string(seq) + " where record " + number_ + " was due");
    const bool keyed = loaded_ && !errored_;
    if (keyed ? f[1] != key_ : !f[1].empty()) return reject("record " + number_ + " without the run's key");
    const std::string_view kind = f[2];
    const std::size_t n = f.size() - 3;  // fields after the kind
    std::string text;
    if (next_ == 0) {
        if (kind != "start" || n != 1 || f[3].size() > channel::maxContext)
            return reject("a first record other than the child's own");
        filtered_ = f[3] == "on";
    } else if (kind == "at" && n == 2) {
        int rule = 0;
        if (!number(f[3], -1, int(ruleTotal) - 1, rule) || (rule < 0) != (next_ == 1) ||
            f[4].size() > channel::maxContext || !plain(f[4], text))
            return reject("a malformed \"at\" record");
        lastRule_ = rule;
        lastContext_ = std::move(text);
        sawAt_ = true;
    } else if (next_ == 1) {
        return reject("a second record other than the child's own");
    } else if (kind == "loaded" && n == 0) {
        if (next_ != 2) return reject("a second \"loaded\"");
        loaded_ = true;
    } else if (kind == "error" && n == 1) {
        if (next_ != 2 || !plain(f[3], text)) return reject("a malformed \"error\" record");
        errored_ = true;
        error_ = std::move(text);
    } else if (kind == "done" && n == 0) {
        if (!loaded_ && !errored_) return reject("\"done\" before the library loaded");
        done_ = true;
    } else if (!keyed) {
        return reject("a record before the library loaded");
    } else if (kind == "alive" && n == 0) {
    } else if (kind == "rule" && n == 4) {
        int rule = 0, outcome = 0, failures = 0;
        if (!number(f[3], firstRule_, int(ruleTotal) - 1, rule) || !number(f[4], 0, 2, outcome) ||
            !number(f[5], 0, 1000000000, failures) || (RuleOutcome(outcome) == RuleOutcome::failed) != (failures > 0) ||
            !plain(f[6], text))
            return reject("a malformed \"rule\" record");
        if (judged_[rule]) return reject("a second result for one rule");
        judged_[rule] = true;
        RuleResult r;
        r.outcome = RuleOutcome(outcome);
        r.failures = failures;
        r.detail = std::move(text);
        results_.emplace_back(rule, std::move(r));
    } else if (kind == "time" && n == 4) {
        int position = 0;
        unsigned long long calls = 0, micros = 0;
        if (!number(f[3], 1, channel::maxPositions, position) || !number(f[4], 1ull, 1ull << 32, calls) ||
            !number(f[5], 0ull, 1ull << 40, micros) || f[6].size() > 1024 || !plain(f[6], text))
            return reject("a malformed \"time\" record");
        CallTiming *t = nullptr;
        for (CallTiming &k : timings_)
            if (k.position == position) t = &k;
        if (t == nullptr) {
            timings_.push_back({position, std::move(text), 0, 0});
            t = &timings_.back();
        } else if (t->name != text) {
            return reject("a \"time\" record that renames a function");
        }
        // At most 2^40 a record and fewer than 2^23 records: the sums cannot wrap.
        t->calls += calls;
        t->microseconds += micros;
    } else {
        return reject("a record of a kind the checker does not send");
    }
    ++next_;
}

std::string channelRecord(unsigned long long seq, const std::string &key, const std::vector<std::string> &fields) {
    std::string out = std::to_string(seq);
    out.push_back('\t');
    out += key;
    for (const std::string &f : fields) {
        out.push_back('\t');
        out += escapeField(f);
    }
    out.push_back('\n');
    return out;
}

namespace {

// Bytes from the system's generator. On Linux getrandom, not
// std::random_device: the static C++ runtime's random device needs
// arc4random, which glibc has only from 2.36 on, and zdl starts on 2.34.
// Where the system has none to give (an emulator without the call), the
// clock and the process stand in: the key is there to expose a forged
// record, not to keep a secret.
void randomBytes(unsigned char *out, std::size_t size) {
#if defined(_WIN32)
    std::random_device source;
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(source());
#else
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (got < size) {
        std::mt19937_64 mix(static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()) ^ (std::uint64_t(getpid()) << 32));
        for (std::size_t i = got; i < size; ++i) out[i] = static_cast<unsigned char>(mix() >> 56);
    }
#endif
}

}  // namespace

std::string channelKey() {
    static const char digits[] = "0123456789abcdef";
    unsigned char bytes[(channel::keyLength + 1) / 2];
    randomBytes(bytes, sizeof bytes);
    std::string key;
    for (std::size_t i = 0; key.size() < channel::keyLength; ++i) {
        key.push_back(digits[bytes[i] & 15]);
        if (key.size() < channel::keyLength) key.push_back(digits[bytes[i] >> 4]);
    }
    return key;
}

}  // namespace zdl
