#include "report/escape.hpp"

#include <cstdint>

namespace zdl {

namespace {

const char hexDigits[] = "0123456789abcdef";

// Length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    if (n == 3 && ((c == 0xe0 && byte(i + 1) < 0xa0) || (c == 0xed && byte(i + 1) >= 0xa0))) return 0;
    if (n == 4 && ((c == 0xf0 && byte(i + 1) < 0x90) || (c == 0xf4 && byte(i + 1) >= 0x90))) return 0;
    return n;
}

}  // namespace

void appendHexByte(std::string &out, unsigned char byte) {
    out.push_back(hexDigits[byte >> 4]);
    out.push_back(hexDigits[byte & 15]);
}

std::string hexNumber(unsigned long long value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), hexDigits[value & 15]);
        value >>= 4;
    } while (value);
    return "0x" + digits;
}

std::string hexAddress(const void *address) {
    auto v = reinterpret_cast<std::uintptr_t>(address);
    std::string text = "0x";
    for (int shift = 8 * static_cast<int>(sizeof(void *)) - 8; shift >= 0; shift -= 8)
        appendHexByte(text, static_cast<unsigned char>(v >> shift));
    return text;
}

std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            appendHexByte(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string quote(std::string_view text) {
    constexpr std::size_t shown = 60;
    std::size_t n = text.size() < shown ? text.size() : shown;
    std::string q;
    q.reserve(4 * n + 5);  // every byte escaped, and the quotes and "..."
    q.push_back('\'');
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
            q.push_back(static_cast<char>(c));
        } else {
            q += "\\x";
            appendHexByte(q, c);
        }
    }
    q += text.size() > shown ? "'..." : "'";
    return q;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            appendHexByte(out, c);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (std::size_t n = utf8Length(text, i)) {
            out.append(text.substr(i, n));
            i += n - 1;
        } else {
            out += "\\u00";
            appendHexByte(out, c);
        }
    }
    return out + "\"";
}

}  // namespace zdl
