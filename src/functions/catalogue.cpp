#include "catalogue.hpp"

#include "routines.hpp"

namespace tamberlo {
namespace {

// Type codes: every argument of every function is a double.
constexpr uint32_t oneDouble[] = {ZDL_TYPE_DOUBLE, 0};

constexpr const char *numberLabels[] = {"Number", nullptr};
constexpr const char *fahrenheitLabels[] = {"Farenheit Degrees", nullptr};
constexpr const char *celsiusLabels[] = {"Celsius Degrees", nullptr};
constexpr const char *milesLabels[] = {"Miles", nullptr};
constexpr const char *kilometreLabels[] = {"kilometers", nullptr};
constexpr const char *pointLabels[] = {"X Coordinate", "Y Coordinate", nullptr};
// One code per polar argument, kept in the image for a host that reads one
// code per label. No descriptor points to it: the polar rows have always
// carried the one-code list.
[[gnu::used]] constexpr uint32_t twoDoubles[] = {ZDL_TYPE_DOUBLE, ZDL_TYPE_DOUBLE, 0};

}  // namespace

const CatalogueRow catalogue[catalogueRows] = {
    // name              routine              args  labels            type codes
    {"KEX_Abs",          absoluteValue,       1,    numberLabels,     oneDouble},
    {"KEX_Far2Cel",      fahrenheitToCelsius, 1,    fahrenheitLabels, oneDouble},
    {"KEX_Cel2Far",      celsiusToFahrenheit, 1,    celsiusLabels,    oneDouble},
    {"KEX_Miles2Km",     milesToKilometres,   1,    milesLabels,      oneDouble},
    {"KEX_Km2Miles",     kilometresToMiles,   1,    kilometreLabels,  oneDouble},
    {"KEX_PolarR",       polarRadius,         2,    pointLabels,      oneDouble},
    {"KEX_PolarTheta",   polarAngle,          2,    pointLabels,      oneDouble},
};

static_assert(catalogueRows <= ZDL_TABLE_SLOTS);

}  // namespace tamberlo
