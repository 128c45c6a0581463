// Numbers in and out: what std::from_chars reads, plus a sign of either kind
// and hexadecimal floats with their 0x prefix; results in the shortest text
// that reads back to the same double, or as hexadecimal floats.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace zdl {

enum class ParseStatus { ok, notANumber, outOfRange };

// Parses the whole of [first, last) as one double.
ParseStatus parseNumber(const char *first, const char *last, double &out);

inline bool isHexDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') || c == '.';
}

// Parses the longest number at the start of [first, last); `end` receives
// where it stopped. The batch reader checks that a separator follows.
inline ParseStatus parseNumberPrefix(const char *first, const char *last, double &out,
                                     const char *&end) {
    const char *p = first;
    bool negative = false;
    if (p != last && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::chars_format format = std::chars_format::general;
    if (last - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        p += 2;
        format = std::chars_format::hex;
    }
    // from_chars takes a minus of its own; after ours, a second sign is text.
    // After 0x come hexadecimal digits: hex mode would also read "0xinf".
    if (p == last || *p == '-' || *p == '+' ||
        (format == std::chars_format::hex && !isHexDigitOrPoint(*p))) {
        end = first;
        return ParseStatus::notANumber;
    }
    double value;
    std::from_chars_result r = std::from_chars(p, last, value, format);
    end = r.ptr;
    if (r.ec == std::errc::invalid_argument) {
        end = first;
        return ParseStatus::notANumber;
    }
    if (r.ec == std::errc::result_out_of_range) return ParseStatus::outOfRange;
    out = negative ? -value : value;
    return ParseStatus::ok;
}

// Longest text formatNumber writes: a sign, "0x", 17 significant digits, a
// point and an exponent fit with room to spare.
inline constexpr std::size_t maxNumberText = 32;

// Writes `value` at `out` (at least maxNumberText bytes) and returns the end.
// Decimal: the shortest round-trip form ("98.60000000000001", "-0", "inf",
// "nan"). Hex: a hexadecimal float with its 0x prefix ("0x1.9p+6"), which
// parseNumber reads back exactly.
inline char *formatNumber(char *out, double value, bool hex) {
    if (!hex) return std::to_chars(out, out + maxNumberText, value).ptr;
    char *p = out;
    char digits[maxNumberText];
    char *end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::hex).ptr;
    const char *d = digits;
    if (*d == '-') *p++ = *d++;
    if (*d >= '0' && *d <= '9') {  // not inf or nan
        *p++ = '0';
        *p++ = 'x';
    }
    while (d != end) *p++ = *d++;
    return p;
}

std::string formatNumber(double value, bool hex);

// The text of a token as an error message quotes it: in single quotes,
// bytes outside printable ASCII escaped, long text cut short.
std::string quote(std::string_view text);

}  // namespace zdl
