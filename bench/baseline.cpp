// Plain double versions of the seven formulas, built as a module with the
// plug-in's flags and reached only through function pointers, so that the
// benchmark calls them exactly as it calls the plug-in: nothing here can be
// inlined into the calling loop.
#include "baseline.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace tamberlo::bench {
namespace {

// Placed like the plug-in's routines (routines.hpp): each at the start of a
// 64-byte block.
#define BASELINE(name) [[gnu::aligned(64)]] \
    void ZDL_CALL name(uint32_t, uint32_t, uint32_t, double *const *args, uint32_t, double *result)

BASELINE(plainAbs) { *result = std::fabs(*args[0]); }
BASELINE(plainFar2Cel) { *result = (*args[0] - 32.0) * 0.5555555555555556; }
BASELINE(plainCel2Far) { *result = *args[0] * 1.8 + 32.0; }
BASELINE(plainMiles2Km) { *result = *args[0] * 1.609344; }
BASELINE(plainKm2Miles) { *result = *args[0] * 0.621371192237334; }
BASELINE(plainPolarR) {
    const double x = *args[0];
    const double y = *args[1];
    *result = std::sqrt(y * y + x * x);
}
BASELINE(plainPolarTheta) { *result = std::atan2(*args[1], *args[0]); }
BASELINE(plainHypot) { *result = std::hypot(*args[0], *args[1]); }

const Baseline baselines[] = {
    {"KEX_Abs", plainAbs},
    {"KEX_Far2Cel", plainFar2Cel},
    {"KEX_Cel2Far", plainCel2Far},
    {"KEX_Miles2Km", plainMiles2Km},
    {"KEX_Km2Miles", plainKm2Miles},
    {"KEX_PolarR", plainPolarR},
    {"KEX_PolarTheta", plainPolarTheta},
};

const BaselineTable table = {baselines, std::size(baselines), plainHypot};

}  // namespace
}  // namespace tamberlo::bench

extern "C" __attribute__((visibility("default"))) const tamberlo::bench::BaselineTable *
TamberloBaselines() {
    return &tamberlo::bench::table;
}
