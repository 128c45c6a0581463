#include "compare/inputs.hpp"

#include <chrono>
#include <cstring>
#include <random>

#include "batch/lines.hpp"
#include "host/fault.hpp"
#include "report/escape.hpp"
#include "text/numbers.hpp"

namespace zdl {

namespace {
constexpr std::uint64_t sign = std::uint64_t(1) << 63;
constexpr std::uint64_t one = 0x3ff0000000000000;
}  // namespace

const std::vector<std::uint64_t> &specialBits() {
    static const std::vector<std::uint64_t> values = [] {
        const std::uint64_t positive[] = {
            0,                   // 0
            0x7ff0000000000000,  // inf
            0x7ff8000000000000,  // the default quiet NaN
            0x7ff8000000000123,  // a quiet NaN with a payload
            0x7ff0000000000001,  // the smallest signalling NaN
            0x7ff4000000000abc,  // a signalling NaN with a payload
            0x0000000000000001,  // the least subnormal
            0x000fffffffffffff,  // the largest subnormal
            0x0010000000000000,  // the least normal
            0x7fefffffffffffff,  // the largest normal
            one,                 // 1
        };
        std::vector<std::uint64_t> v;
        for (std::uint64_t p : positive) {
            v.push_back(p);
            v.push_back(p | sign);
        }
        return v;
    }();
    return values;
}

void addSpecials(Inputs &inputs) {
    const std::vector<std::uint64_t> &s = specialBits();
    const std::size_t n = inputs.arity;
    if (n == 0) return;
    if (n == 1) {
        inputs.bits.insert(inputs.bits.end(), s.begin(), s.end());
    } else if (n == 2) {
        for (std::uint64_t x : s)
            for (std::uint64_t y : s) inputs.bits.insert(inputs.bits.end(), {x, y});
    } else {
        for (std::uint64_t v : s) {
            inputs.bits.insert(inputs.bits.end(), n, v);
            for (std::size_t at = 0; at < n; ++at)
                for (std::size_t i = 0; i < n; ++i) inputs.bits.push_back(i == at ? v : one);
        }
    }
}

void addRandom(Inputs &inputs, std::uint64_t seed, const std::string &name, std::size_t count) {
    if (inputs.arity == 0) return;
    // The name's FNV-1a hash, so that each function has its own stream
    // whatever the order of the table.
    std::uint64_t h = 0xcbf29ce484222325;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3;
    std::mt19937_64 random(seed ^ h);
    inputs.bits.reserve(inputs.bits.size() + count * inputs.arity);
    for (std::size_t k = 0; k < count * inputs.arity; ++k) {
        const std::uint64_t r = random();
        if (r & 1) {
            inputs.bits.push_back(random());
        } else {
            // Sign and significand from r, the biased exponent uniform in
            // 0..2046: subnormals and zero at 0, the largest binade at 2046.
            const std::uint64_t exponent = std::uniform_int_distribution<std::uint64_t>(0, 2046)(random);
            inputs.bits.push_back((r & sign) | (exponent << 52) | ((r >> 1) & ((std::uint64_t(1) << 52) - 1)));
        }
    }
}

bool TextLines::open(const std::string &path, std::string &problem) {
    path_ = path;
    in_.open(path, std::ios::binary);
    if (!in_) problem = printable(path) + ": cannot be read";
    return static_cast<bool>(in_);
}

bool TextLines::next(std::string &line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string TextLines::at(const std::string &what) const {
    return printable(path_) + " line " + std::to_string(number_) + ": " + what;
}

bool readInputLines(const std::string &path, InputLines &lines, std::string &problem) {
    TextLines in;
    if (!in.open(path, problem)) return false;
    std::string line;
    for (bool first = true; in.next(line); first = false) {
        const char *p = line.data(), *end = p + line.size();
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) p += 3;  // a byte-order mark
        if (isBlankLine(p, end)) continue;
        std::vector<std::uint64_t> args;
        bool ok = true;
        eachArgument(p, end, [&](std::string_view a) {
            std::uint64_t bits;
            if (parseBits(a.data(), a.data() + a.size(), bits) != ParseStatus::ok) {
                problem = in.at("not a number: " + quote(a));
                ok = false;
                return false;
            }
            args.push_back(bits);
            return true;
        });
        if (!ok) return false;
        if (lines.byArity.size() <= args.size()) lines.byArity.resize(args.size() + 1);
        Inputs &into = lines.byArity[args.size()];
        into.arity = args.size();
        into.bits.insert(into.bits.end(), args.begin(), args.end());
        ++lines.lines;
    }
    if (in.failed()) {
        problem = printable(path) + ": reading failed";
        return false;
    }
    return true;
}

namespace {
const struct {
    const char *name;
    Rounding mode;
} modes[] = {{"nearest", Rounding::nearest}, {"up", Rounding::up}, {"down", Rounding::down}, {"zero", Rounding::zero}};
}  // namespace

std::vector<Setting> allSettings() {
    std::vector<Setting> all;
    const std::vector<unsigned> precisions = hasX87Precision() ? std::vector<unsigned>{53, 24, 64}
                                                               : std::vector<unsigned>{53};
    for (unsigned p : precisions)
        for (const auto &m : modes) all.push_back({{m.mode, p}, m.name, callControl({m.mode, p})});
    return all;
}

std::string settingText(const Setting &s) {
    std::string t = s.mode;
    if (s.call.precision != 53) t += " at " + std::to_string(s.call.precision) + " bits";
    return t;
}

bool settingFrom(const std::string &mode, unsigned precision, Setting &s) {
    for (const auto &m : modes)
        if (mode == m.name) {
            s = {{m.mode, precision}, m.name, callControl({m.mode, precision})};
            return true;
        }
    return false;
}

std::uint64_t clockSeed() {
    const auto t = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
    return (ns ^ (ns >> 29)) % 1000000000;  // nine digits, easy to type
}

BitCaller::BitCaller(const FunctionDescriptor &d)
    : callback_(d.callback), arity_(d.argumentCount), values_(arity_ + 1u), pointers_(arity_ + 1u) {
    for (std::size_t i = 0; i < values_.size(); ++i) pointers_[i] = &values_[i];
}

bool BitCaller::call(const std::uint64_t *args, const Setting &s, std::uint64_t &result, std::string &fault) {
    // Stored as bits: a signalling NaN reaches the callback as it is.
    if (arity_) std::memcpy(values_.data(), args, arity_ * sizeof(double));
    return guardedCall(callback_, pointers_.data(), s.control, result, fault);
}

std::string callText(const std::string &name, const std::uint64_t *args, std::size_t arity) {
    std::string t = printable(name) + "(";
    for (std::size_t i = 0; i < arity; ++i) t += (i ? ", " : "") + formatBits(args[i], true);
    return t + ")";
}

}  // namespace zdl
