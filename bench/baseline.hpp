// The yardsticks for the plug-in's callbacks: the same formulas in plain
// double arithmetic (the fastest code a host could call, exact only in the
// everyday range), with the callback signature of the function table. They
// live in a module of their own, loaded like the plug-in, so that a host's
// call reaches either the same way.
#pragma once

#include <cstddef>

#include "zdl.h"

namespace tamberlo::bench {

struct Baseline {
    const char *name;           // the plug-in function it stands beside
    FunctionCallback callback;
};

struct BaselineTable {
    const Baseline *functions;  // one per plug-in function, in table order
    std::size_t count;
    FunctionCallback hypotRadius;  // the distance from the origin by std::hypot
};

// The module's one export.
using BaselinesProc = const BaselineTable *(*)();
inline constexpr const char baselinesExport[] = "TamberloBaselines";

}  // namespace tamberlo::bench
