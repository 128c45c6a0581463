/*
 * Turns whole texts into doubles or their bits, and back into strings, by wrapping the header's
 * inline routines: parsing also requires parseNumberPrefix to stop exactly at the end.
 */
#include "text/numbers.hpp"

namespace zdl {

ParseStatus parseNumber(const char *first, const char *last, double &out) {
    const char *end = first;
    double value = 0;
    ParseStatus status = parseNumberPrefix(first, last, value, end);
    // "1.5x" stops at the x and is refused, leaving out untouched.
    if (status == ParseStatus::ok && end != last) return ParseStatus::notANumber;
    // Copied as bytes: on the x87 a load and store of a signalling NaN
    // would make it quiet.
    if (status == ParseStatus::ok) std::memcpy(&out, &value, sizeof out);
    return status;
}

std::string formatBits(std::uint64_t bits, bool hex) {
    char text[maxNumberText];
    // The three-argument overload returns the end of what it wrote, without a NUL, so the string
    // is built from the pointer pair.
    return std::string(text, formatBits(text, bits, hex));
}

std::string formatNumber(double value, bool hex) {
    char text[maxNumberText];
    return std::string(text, formatNumber(text, value, hex));
}

ParseStatus parseBits(const char *first, const char *last, std::uint64_t &bits) {
    const char *end = first;
    double value = 0;
    ParseStatus status = parseNumberPrefix(first, last, value, end);
    if (status != ParseStatus::ok || end != last) return ParseStatus::notANumber;
    std::memcpy(&bits, &value, sizeof bits);
    return status;
}

}  // namespace zdl
