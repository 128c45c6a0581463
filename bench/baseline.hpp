// The yardsticks for the plug-in's callbacks: the same formulas in plain
// double arithmetic (the fastest code a host could call, exact only in the
// everyday range), with the callback signature of the function table.
#pragma once

#include "zdl.h"

namespace tamberlo::bench {

struct Baseline {
    const char *name;           // the plug-in function it stands beside
    FunctionCallback callback;
};

// One per plug-in function, in table order.
extern const Baseline baselines[7];

// The distance from the origin as std::hypot computes it.
extern const FunctionCallback hypotRadius;

}  // namespace tamberlo::bench
