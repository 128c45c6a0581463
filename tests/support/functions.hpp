// The plug-in's functions as the tests name them, in table order.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace tamberlo::test {

enum class Fn : uint8_t { Abs, Far2Cel, Cel2Far, Miles2Km, Km2Miles, PolarR, PolarTheta };

struct FnInfo {
    Fn fn;
    const char *name;
    int arity;
};

inline constexpr FnInfo functions[] = {
    {Fn::Abs, "KEX_Abs", 1},
    {Fn::Far2Cel, "KEX_Far2Cel", 1},
    {Fn::Cel2Far, "KEX_Cel2Far", 1},
    {Fn::Miles2Km, "KEX_Miles2Km", 1},
    {Fn::Km2Miles, "KEX_Km2Miles", 1},
    {Fn::PolarR, "KEX_PolarR", 2},
    {Fn::PolarTheta, "KEX_PolarTheta", 2},
};

inline const FnInfo &info(Fn f) { return functions[static_cast<int>(f)]; }

inline uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Same double, bit for bit; any NaN matches any NaN (payloads differ between
// platforms and are not part of a result).
inline bool sameResult(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

// Distance in units in the last place between two non-NaN doubles of the
// same sign or zero, on the ordered integer line of doubles.
inline uint64_t ulpDistance(double a, double b) {
    auto ordered = [](double v) {
        int64_t i = std::bit_cast<int64_t>(v);
        return i < 0 ? INT64_MIN - i : i;
    };
    int64_t ia = ordered(a), ib = ordered(b);
    return ia > ib ? uint64_t(ia) - uint64_t(ib) : uint64_t(ib) - uint64_t(ia);
}

// atan2 special cases: a zero or infinite operand, or a NaN.
inline bool angleIsSpecial(double x, double y) {
    return x == 0 || y == 0 || std::isinf(x) || std::isinf(y) || std::isnan(x) || std::isnan(y);
}

}  // namespace tamberlo::test
