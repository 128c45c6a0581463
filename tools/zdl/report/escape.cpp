#include "report/escape.hpp"

#include <cstdint>

namespace zdl {

namespace {

const char hexDigits[] = "0123456789abcdef";

// Length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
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
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out.push_back(static_cast<char>(c));
        } else if (std::size_t n = c >= 0x80 ? utf8Length(text, i) : 0;
                   n && !(n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0)) {
            // A character, but not one of the C1 controls (U+0080 to U+009F),
            // which some terminals obey as they do ESC.
            out.append(text.substr(i, n));
            i += n - 1;
        } else {
            out += "\\x";
            appendHexByte(out, c);
        }
    }
    return out;
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) continue;
        std::size_t n = utf8Length(text, i);
        if (n == 0) return false;
        i += n - 1;
    }
    return true;
}

std::string hexBytes(std::string_view text) {
    std::string out;
    out.reserve(2 * text.size());
    for (unsigned char c : text) appendHexByte(out, c);
    return out;
}

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c >= 0x80 ? utf8Length(text, i) : 0;
        if (n == 0) {
            ++width;
            continue;
        }
        // The code point, and its columns: none for combining marks and
        // zero-width characters, two for East Asian wide and full-width
        // characters and emoji, one otherwise.
        char32_t u = c & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        i += n - 1;
        auto in = [u](char32_t lo, char32_t hi) { return u >= lo && u <= hi; };
        if (in(0x0300, 0x036f) || in(0x0483, 0x0489) || in(0x0591, 0x05bd) || in(0x0610, 0x061a) ||
            in(0x064b, 0x065f) || in(0x1ab0, 0x1aff) || in(0x1dc0, 0x1dff) || in(0x200b, 0x200f) ||
            in(0x20d0, 0x20ff) || in(0xfe00, 0xfe0f) || in(0xfe20, 0xfe2f) || u == 0xfeff)
            continue;
        if (in(0x1100, 0x115f) || in(0x2e80, 0x303e) || in(0x3041, 0x33ff) || in(0x3400, 0x4dbf) ||
            in(0x4e00, 0x9fff) || in(0xa000, 0xa4cf) || in(0xac00, 0xd7a3) || in(0xf900, 0xfaff) ||
            in(0xfe30, 0xfe4f) || in(0xff00, 0xff60) || in(0xffe0, 0xffe6) || in(0x1f300, 0x1f64f) ||
            in(0x1f900, 0x1f9ff) || in(0x20000, 0x3fffd))
            width += 2;
        else
            width += 1;
    }
    return width;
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
            out += "\\ufffd";  // the replacement character; the bytes go beside the text
        }
    }
    return out + "\"";
}

}  // namespace zdl
