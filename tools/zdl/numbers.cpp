#include "numbers.hpp"

namespace zdl {

ParseStatus parseNumber(const char *first, const char *last, double &out) {
    const char *end = first;
    double value = 0;
    ParseStatus status = parseNumberPrefix(first, last, value, end);
    if (status == ParseStatus::ok && end != last) return ParseStatus::notANumber;
    if (status == ParseStatus::ok) out = value;
    return status;
}

std::string formatNumber(double value, bool hex) {
    char text[maxNumberText];
    return std::string(text, formatNumber(text, value, hex));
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
            static const char hexDigits[] = "0123456789abcdef";
            q += "\\x";
            q.push_back(hexDigits[c >> 4]);
            q.push_back(hexDigits[c & 15]);
        }
    }
    q += text.size() > shown ? "'..." : "'";
    return q;
}

}  // namespace zdl
