#include "inputs.hpp"

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <limits>

namespace tamberlo::test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

const double specials[] = {
    0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(), DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
    0x1p-1074, -0x1p-1074, 0x1.ffffffffffffep-1023, 1.0, -1.0, 32.0, -40.0, 100.0, 212.0,
    37.0, 1.609344, 0.621371192237334, 1e-308, 1e308, 1.2e308, 3.0, 4.0, 0.1, 72.0, 75.0,
};

double anyBits(Random &r) { return std::bit_cast<double>(r.next()); }

double special(Random &r) {
    double v = specials[r.below(std::size(specials))];
    switch (r.below(4)) {  // the value or one of its neighbours
    case 0: return std::nextafter(v, inf);
    case 1: return std::nextafter(v, -inf);
    default: return v;
    }
}

// m·2^e with a random 53-bit significand m in [1, 2) and a random sign.
double withExponent(Random &r, int e) {
    double m = 1.0 + double(r.next() >> 12) * 0x1p-52;
    double v = std::ldexp(m, e);
    return r.coin() ? -v : v;
}

// A random exponent in [lo, hi].
int exponentIn(Random &r, int lo, int hi) { return lo + int(r.below(uint64_t(hi - lo + 1))); }

// A decimal as typed: up to six digits before the point and up to four
// after, parsed the way the host tool parses it.
double decimal(Random &r) {
    char text[32];
    char *p = text;
    if (r.coin()) *p++ = '-';
    p = std::to_chars(p, text + 16, r.below(r.coin() ? 1000 : 1000000)).ptr;
    if (int places = int(r.below(5)); places > 0) {
        *p++ = '.';
        for (int i = 0; i < places; ++i) *p++ = char('0' + r.below(10));
    }
    double v = 0;
    std::from_chars(text, p, v);
    return v;
}

// Arguments whose product with a constant near `c` falls from just above
// the normal range down through the subnormals to zero.
double nearSubnormalProduct(Random &r, double c) {
    return withExponent(r, exponentIn(r, -1080, -1018)) / c;
}

// Arguments whose product with `c` lies within a few binades of overflow.
double nearOverflowProduct(Random &r, double c) {
    return withExponent(r, exponentIn(r, 1019, 1023)) / c;
}

double singleInput(Fn f, Random &r) {
    const double c = f == Fn::Miles2Km ? 1.609344 : f == Fn::Km2Miles ? 0.621371192237334
                   : f == Fn::Cel2Far ? 1.8 : 0.5555555555555556;
    switch (r.below(8)) {
    case 0: case 1: return anyBits(r);
    case 2: return special(r);
    case 3: case 4: return decimal(r);
    case 5: return nearSubnormalProduct(r, c);
    case 6: return nearOverflowProduct(r, c);
    default:  // anywhere in the normal range, and near 32 for the offsets
        return f == Fn::Far2Cel && r.coin() ? 32.0 + withExponent(r, exponentIn(r, -60, 6))
                                            : withExponent(r, exponentIn(r, -1022, 1023));
    }
}

void pairInput(Fn f, Random &r, double &x, double &y) {
    switch (r.below(f == Fn::PolarR ? 10 : 6)) {
    case 0: x = anyBits(r); y = anyBits(r); break;
    case 1: x = special(r); y = r.coin() ? special(r) : anyBits(r); break;
    case 2: x = decimal(r); y = decimal(r); break;
    case 3:  // independent magnitudes over the whole range
        x = withExponent(r, exponentIn(r, -1074, 1023));
        y = withExponent(r, exponentIn(r, -1074, 1023));
        break;
    case 4: case 5: {  // close magnitudes at every scale
        int e = exponentIn(r, -1074, 1023);
        x = withExponent(r, e);
        y = withExponent(r, std::min(1023, e + exponentIn(r, -3, 3)));
        break;
    }
    case 6: {  // the larger coordinate at the edges of the radius's fast band
        const int edges[] = {-537, -481, -511, 511, 512, -1022};
        int e = edges[r.below(std::size(edges))] + exponentIn(r, -2, 2);
        x = withExponent(r, e);
        y = withExponent(r, e - exponentIn(r, 0, 80));
        break;
    }
    case 7: {  // a tiny coordinate beside a huge one
        x = withExponent(r, exponentIn(r, 500, 1023));
        y = withExponent(r, exponentIn(r, -1074, -400));
        break;
    }
    case 8: {  // sums of squares near the top of the range
        x = withExponent(r, 511) * (r.coin() ? 1 : 0.75);
        y = withExponent(r, exponentIn(r, 480, 511));
        break;
    }
    default:  // everyday points with integer coordinates
        x = double(int64_t(r.below(2001)) - 1000);
        y = double(int64_t(r.below(2001)) - 1000);
        break;
    }
    if (r.coin()) std::swap(x, y);
}

}  // namespace

void generateInputs(Fn f, uint64_t seed, std::size_t count,
                    const std::function<void(double, double)> &use) {
    Random r(seed * 0x100 + uint64_t(f));
    for (std::size_t i = 0; i < count; ++i) {
        double x = 0, y = 0;
        if (info(f).arity == 1)
            x = singleInput(f, r);
        else
            pairInput(f, r, x, y);
        use(x, y);
    }
}

}  // namespace tamberlo::test
