// Numbers in and out: what std::from_chars reads, plus a sign of either kind
// and hexadecimal floats with their 0x prefix, checked against zdl's own
// grammar; results in the shortest text that reads back to the same double,
// or as hexadecimal floats.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace zdl {

enum class ParseStatus { ok, notANumber };

// Parses the whole of [first, last) as one double.
ParseStatus parseNumber(const char *first, const char *last, double &out);

// zdl's own grammar of a number, checked before the text is converted, so
// that what is accepted does not depend on how lenient the standard
// library's conversion is (libstdc++ 12 reads "0x1p+-1" as 0.5):
//
//   number   = [+|-] (decimal | hex | infinity | nan)
//   decimal  = (digits [. [digits]] | . digits) [(e|E) [+|-] digits]
//   hex      = 0 (x|X) (xdigits [. [xdigits]] | . xdigits) [(p|P) [+|-] digits]
//   infinity = inf | infinity                     (any case)
//   nan      = nan [( {letter | digit | _} )]     (any case)
//
// which is what std::from_chars reads, with a sign of either kind and the
// 0x prefix in front. An exponent mark without digits after it is not part of
// the number, so "1e+" and "0x1p+-1" end before the mark, at text no number
// may be followed by.
namespace grammar {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline bool isNanChar(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }

inline const char *digits(const char *p, const char *last, bool hex) {
    while (p != last && (hex ? isHexDigit(*p) : isDigit(*p))) ++p;
    return p;
}

// The end of `word` (lower case) at p in any case, or p.
inline const char *word(const char *p, const char *last, const char *word) {
    const char *q = p;
    for (; *word; ++word, ++q)
        if (q == last || (*q | 0x20) != *word) return p;
    return q;
}

// The end of a decimal or hexadecimal significand and exponent at p (after
// the 0x), or p when no significand starts there.
inline const char *positional(const char *p, const char *last, bool hex) {
    const char *q = digits(p, last, hex);
    bool any = q != p;
    if (q != last && *q == '.') {
        const char *fraction = q + 1;
        const char *stop = digits(fraction, last, hex);
        any = any || stop != fraction;
        q = stop;
    }
    if (!any) return p;
    if (q != last && (*q | 0x20) == (hex ? 'p' : 'e')) {
        const char *e = q + 1;
        if (e != last && (*e == '+' || *e == '-')) ++e;
        const char *stop = digits(e, last, false);
        if (stop != e) q = stop;
    }
    return q;
}

// Whether the number in [p, last), a significand and exponent in the
// grammar above (hex: after the 0x), lies above 1 in magnitude by its leading
// digit and exponent. Only asked of a number that rounds to zero or infinity,
// whose magnitude is below 2^-1074 or at least 2^1024, so the sign of the
// estimate decides: digit positions and exponent are counted with saturation.
inline bool aboveOne(const char *p, const char *last, bool hex) {
    constexpr long long cap = 1LL << 40;
    long long position = 0;  // of the leading nonzero digit, in digits left of the point
    bool seen = false, point = false;
    for (; p != last && (hex ? isHexDigit(*p) : isDigit(*p)) | (*p == '.'); ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        if (!seen && *p != '0') seen = true;
        if (!seen && point && position > -cap) --position;  // a zero after the point
        if (seen && !point && position < cap) ++position;   // a digit of the integer part
    }
    long long exponent = 0;
    if (p != last) {  // the exponent mark
        ++p;
        bool negative = p != last && *p == '-';
        if (p != last && (*p == '+' || *p == '-')) ++p;
        for (; p != last && isDigit(*p); ++p)
            if (exponent < cap) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    // Value about 0.d... x base^position x (2 or 10)^exponent; for hex, in bits.
    return (hex ? 4 * position : position) + exponent > 0;
}

// The end of infinity or nan at p, or p.
inline const char *special(const char *p, const char *last) {
    if (const char *q = word(p, last, "inf"); q != p) return word(q, last, "inity") == q ? q : q + 5;
    const char *q = word(p, last, "nan");
    if (q == p || q == last || *q != '(') return q;
    const char *close = q + 1;
    while (close != last && isNanChar(*close)) ++close;
    return close != last && *close == ')' ? close + 1 : q;
}

}  // namespace grammar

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
    // The grammar finds the number's end; from_chars converts exactly that
    // text and must read all of it.
    std::chars_format format = std::chars_format::general;
    const char *stop = p;
    if (last - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        stop = grammar::positional(p + 2, last, true);
        if (stop != p + 2) {
            p += 2;
            format = std::chars_format::hex;
        } else {
            stop = p;  // "0x" and no digits: the number is the 0
        }
    }
    if (format == std::chars_format::general) {
        stop = grammar::positional(p, last, false);
        if (stop == p) stop = grammar::special(p, last);
    }
    double value;
    std::from_chars_result r{p, std::errc::invalid_argument};
    if (stop != p) r = std::from_chars(p, stop, value, format);
    if (r.ec == std::errc::invalid_argument || r.ptr != stop) {
        end = first;
        return ParseStatus::notANumber;
    }
    end = stop;
    // Past the range of a double: the correctly rounded value, as strtod
    // gives it. from_chars reports the range exactly when the nearest double
    // is zero or infinity.
    if (r.ec == std::errc::result_out_of_range)
        value = grammar::aboveOne(p, stop, format == std::chars_format::hex) ? HUGE_VAL : 0.0;
    // The sign and the value as bits: on x87 a load and store of a
    // signalling NaN would make it quiet.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // nan(0xPAYLOAD), as --hex writes it: exactly that NaN. A payload of zero
    // or wider than 52 bits would be no NaN of that payload: the default one.
    if (value != value && stop - p > 7 && p[4] == '0' && (p[5] | 0x20) == 'x') {
        std::uint64_t payload = 0;
        auto [q, ec] = std::from_chars(p + 6, stop - 1, payload, 16);
        if (ec == std::errc() && q == stop - 1 && payload != 0 && payload >> 52 == 0)
            bits = (std::uint64_t(0x7ff) << 52) | payload;
    }
    if (negative) bits ^= std::uint64_t(1) << 63;
    std::memcpy(&out, &bits, sizeof out);
    return ParseStatus::ok;
}

// Longest text formatNumber writes: a sign, "0x", 17 significant digits, a
// point and an exponent fit with room to spare.
inline constexpr std::size_t maxNumberText = 32;

// Writes the double whose bits are `bits` at `out` (at least maxNumberText
// bytes) and returns the end. Decimal: the shortest round-trip form
// ("98.60000000000001", "-0", "inf", "nan"). Hex: a hexadecimal float with
// its 0x prefix ("0x1.9p+6"), or a NaN with its sign and payload
// ("-nan(0x8000000000000)"), which parseNumber reads back exactly. A NaN is
// told and printed from its bits alone: never loaded as a double, it keeps
// its signalling bit on the x87 too.
inline char *formatBits(char *out, std::uint64_t bits, bool hex) {
    constexpr std::uint64_t magnitude = ~(std::uint64_t(1) << 63);
    const bool nan = (bits & magnitude) > (std::uint64_t(0x7ff) << 52);
    if (!hex) {
        if (nan) {
            // What to_chars writes for a NaN.
            char *p = out;
            if (bits >> 63) *p++ = '-';
            std::memcpy(p, "nan", 3);
            return p + 3;
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return std::to_chars(out, out + maxNumberText, value).ptr;
    }
    char *p = out;
    if (nan) {
        // A NaN's sign and payload, the 52 bits below the exponent (the
        // quiet bit first): "nan(0x8000000000000)", "-nan(0x1)".
        if (bits >> 63) *p++ = '-';
        std::memcpy(p, "nan(0x", 6);
        p = std::to_chars(p + 6, out + maxNumberText, bits & ((std::uint64_t(1) << 52) - 1), 16).ptr;
        *p++ = ')';
        return p;
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    char digits[maxNumberText];
    char *end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::hex).ptr;
    const char *d = digits;
    if (*d == '-') *p++ = *d++;
    if (*d >= '0' && *d <= '9') {  // not inf
        *p++ = '0';
        *p++ = 'x';
    }
    while (d != end) *p++ = *d++;
    return p;
}

// The same for `value`.
inline char *formatNumber(char *out, double value, bool hex) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return formatBits(out, bits, hex);
}

std::string formatNumber(double value, bool hex);
std::string formatBits(std::uint64_t bits, bool hex);
// Parses the whole of [first, last) as one double, into its bits (a
// signalling NaN stays signalling).
ParseStatus parseBits(const char *first, const char *last, std::uint64_t &bits);

}  // namespace zdl
