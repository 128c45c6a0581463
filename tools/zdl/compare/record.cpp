#include "compare/record.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/lines.hpp"
#include "report/escape.hpp"
#include "text/numbers.hpp"

namespace zdl {

namespace {

const char header[] = "zdl compare record 1";

std::string encodeName(const std::string &name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '%') {
            out += '%';
            appendHexByte(out, u);
        } else {
            out += c;
        }
    }
    return out.empty() ? "%" : out;  // "%" alone: the empty name
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool decodeName(std::string_view text, std::string &name) {
    name.clear();
    if (text == "%") return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
        name += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return true;
}

bool wholeNumber(std::string_view text, std::uint64_t &value, std::uint64_t limit) {
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

std::vector<std::string_view> words(const std::string &line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\r') ++i;
        if (i > start) w.push_back(std::string_view(line).substr(start, i - start));
    }
    return w;
}

}  // namespace

bool writeRecord(const std::string &path, const Record &record, std::string &problem) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        problem = printable(path) + ": " + std::strerror(errno);
        return false;
    }
    std::string text = std::string(header) + "\nseed " + std::to_string(record.seed) + "\nsettings";
    for (const Setting &s : record.settings) text += std::string(" ") + s.mode + "/" + std::to_string(s.call.precision);
    text += "\n";
    bool ok = true;
    auto flush = [&](bool always) {
        if (!always && text.size() < (1 << 16)) return;
        ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        text.clear();
    };
    char number[maxNumberText];
    const std::size_t settings = record.settings.size();
    for (const RecordedFunction &rf : record.functions) {
        const std::size_t calls = rf.inputs.calls();
        text += "function " + encodeName(rf.name) + " " + std::to_string(rf.inputs.arity) + " " +
                std::to_string(calls) + "\n";
        for (std::size_t c = 0; c < calls; ++c) {
            for (std::size_t i = 0; i < rf.inputs.arity; ++i) {
                text.append(number, formatBits(number, rf.inputs.at(c)[i], true));
                text += ' ';
            }
            text += ':';
            for (std::size_t s = 0; s < settings; ++s) {
                text += ' ';
                text.append(number, formatBits(number, rf.results[c * settings + s], true));
            }
            text += '\n';
            flush(false);
        }
    }
    text += "end\n";
    flush(true);
    int error = std::ferror(f) ? errno : 0;
    const bool closed = std::fclose(f) == 0;
    if (!closed && error == 0) error = errno;
    if (!closed || !ok) {
        problem = printable(path) + ": writing failed" + (error ? std::string(": ") + std::strerror(error) : "");
        return false;
    }
    return true;
}

bool readRecord(const std::string &path, Record &record, std::string &problem) {
    TextLines in;
    if (!in.open(path, problem)) return false;
    std::string line;
    auto fail = [&](const std::string &what) {
        problem = in.at(what);
        return false;
    };
    auto next = [&]() { return in.next(line); };
    if (!next() || line != header) return fail("not a record of zdl compare (its first line is '" + std::string(header) + "')");
    std::uint64_t value = 0;
    if (!next()) return fail("the file ends before its seed");
    std::vector<std::string_view> w = words(line);
    if (w.size() != 2 || w[0] != "seed" || !wholeNumber(w[1], value, ~std::uint64_t(0) >> 1))
        return fail("expected 'seed N', found " + quote(line));
    record.seed = value;
    if (!next()) return fail("the file ends before its settings");
    w = words(line);
    if (w.size() < 2 || w[0] != "settings") return fail("expected 'settings MODE/BITS...', found " + quote(line));
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::size_t slash = w[i].find('/');
        Setting s;
        if (slash == std::string_view::npos || !wholeNumber(w[i].substr(slash + 1), value, 64) ||
            (value != 24 && value != 53 && value != 64) ||
            !settingFrom(std::string(w[i].substr(0, slash)), static_cast<unsigned>(value), s))
            return fail("a setting is a mode (nearest, up, down, zero), a slash and a precision (24, 53, 64), not " +
                        quote(w[i]));
        record.settings.push_back(s);
    }
    const std::size_t settings = record.settings.size();
    for (;;) {
        if (!next()) return fail("the file ends without its last line, 'end'");
        if (line == "end") break;
        w = words(line);
        std::uint64_t arity = 0, calls = 0;
        RecordedFunction rf;
        if (w.size() != 4 || w[0] != "function" || !decodeName(w[1], rf.name) || !wholeNumber(w[2], arity, 65535) ||
            !wholeNumber(w[3], calls, std::uint64_t(1) << 40))
            return fail("expected 'function NAME ARGUMENTS CALLS' or 'end', found " + quote(line));
        if (arity == 0 && calls != 1) return fail("a function of no arguments is called once, not " + std::to_string(calls) + " times");
        rf.inputs.arity = arity;
        for (std::uint64_t c = 0; c < calls; ++c) {
            if (!next()) return fail("the file ends inside " + quote(rf.name) + ", after " + std::to_string(c) + " of " +
                                     std::to_string(calls) + " calls");
            w = words(line);
            if (w.size() != arity + 1 + settings || w[arity] != ":")
                return fail("expected " + std::to_string(arity) + " arguments, ':' and " + std::to_string(settings) +
                            " results, found " + quote(line));
            for (std::size_t i = 0; i < w.size(); ++i) {
                if (i == arity) continue;
                std::uint64_t bits;
                if (parseBits(w[i].data(), w[i].data() + w[i].size(), bits) != ParseStatus::ok)
                    return fail("not a number: " + quote(w[i]));
                (i < arity ? rf.inputs.bits : rf.results).push_back(bits);
            }
        }
        record.functions.push_back(std::move(rf));
    }
    if (next() && !words(line).empty()) return fail("text after 'end'");
    return true;
}

}  // namespace zdl
