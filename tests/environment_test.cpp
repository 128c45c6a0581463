// The routines compute under the caller's floating-point settings and leave
// them exactly as they found them.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

// Arguments that reach each routine's slow paths as well as its fast one.
const double probes[][2] = {
    {1.5, 2.5},        {-37, 0.25},    {1e-308, 3e-310}, {-1e308, 1e308},
    {0x1p-1074, -0.0}, {1e200, -1e200}, {-1e-200, 1e-250}, {std::numeric_limits<double>::infinity(), 1},
    {std::numeric_limits<double>::quiet_NaN(), 2}, {-DBL_MAX, 0x1p-1074},
};

// Calls every routine on every probe and checks the control state after each.
void expectControlKept(const FpControl &before, const char *setting) {
    for (const FnInfo &f : functions) {
        const FunctionDescriptor *d = plugin().find(f.name);
        ASSERT_NE(d, nullptr);
        for (const auto &p : probes) {
            (void)call(d, p[0], p[1]);
            const FpControl after = readControl();
            ASSERT_EQ(after, before) << f.name << " under " << setting << ": "
                                     << describe(before) << " became " << describe(after);
        }
    }
}

TEST(Environment, ControlStateUnchangedUnderEveryMode) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    for (const RoundingMode &m : roundingModes) {
        ScopedRounding scope(m.fe);
        const FpControl before = readControl();
        ASSERT_EQ(before.round, m.fe);
        expectControlKept(before, m.name);
        if (HasFatalFailure()) return;
    }
}

// The same far from the defaults: other precision, an exception unmasked,
// flush-to-zero. A routine that resets the settings to the usual ones, or
// saves and restores only part of them, shows here.
TEST(Environment, UnusualControlStateUnchangedUnderEveryMode) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    for (const RoundingMode &m : roundingModes) {
        ScopedRounding scope(m.fe);
        const FpControl usual = readControl();
        ScopedUnusualControl unusual;
        const FpControl before = readControl();
        ASSERT_NE(before, usual) << "the unusual settings did not take: " << describe(before);
        ASSERT_EQ(before.round, m.fe);
        expectControlKept(before, m.name);
        if (HasFatalFailure()) return;
    }
}

// The mode reaches the arithmetic: an inexact product rounds apart.
TEST(Environment, DirectedModesChangeTheLastPlace) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    const FunctionDescriptor *km = plugin().find("KEX_Km2Miles");
    ASSERT_NE(km, nullptr);
    double up, down;
    {
        ScopedRounding scope(FE_UPWARD);
        up = call(km, 0.1);
    }
    {
        ScopedRounding scope(FE_DOWNWARD);
        down = call(km, 0.1);
    }
    EXPECT_EQ(ulpDistance(up, down), 1u);
    EXPECT_GT(up, down);
}

}  // namespace
}  // namespace tamberlo::test
