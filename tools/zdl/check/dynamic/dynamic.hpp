// The dynamic rules: each runs the plug-in's code, inside the sandbox's
// child, and says before each step what it is about to call, so that a
// fault or a hang there is reported with the function and its arguments.
#pragma once

#include <string>
#include <vector>

#include "check/static_rules.hpp"
#include "host/fpstate.hpp"
#include "host/interpose.hpp"
#include "host/library.hpp"
#include "sandbox/sandbox.hpp"

namespace zdl {

// What the child did to count the plug-in's calls (Linux): the GOT slots
// it pointed at counting stubs before GetZDLFunctions first ran.
struct Interposition {
    bool tried = false;
    bool ok = false;
    int slots = 0;
    std::string why;
};

struct DynamicContext {
    const std::string &path;
    Library &library;
    const Table &table;
    Reporter &reporter;
    const Interposition &interposition;

    // The functions the rules call: all of them, once the static rules hold.
    std::vector<const Function *> functions() const;
    void at(Rule rule, const std::string &context) const { reporter.at(rule, context); }
};

// "KEX_PolarR(3, -0)"
std::string callText(const Function &f, const double *args);
// Calls the callback as the host does: pointers to `args`, a result double.
// The floating-point control registers are put back after the call; `after`
// receives them as the callback left them.
double invoke(const Function &f, const double *args, FpControl *after = nullptr);
// Argument lists to call `f` with: ordinary values, a few dozen at most.
std::vector<std::vector<double>> sampleArguments(const Function &f);
// The special values: zeros, infinities, NaNs, subnormals, extremes.
const std::vector<double> &specialValues();
// Same bits.
bool sameBits(double a, double b);

// One function per rule, each in its own file.
void checkExecutable(const Library &library, const Snapshot &table, Verdict &verdict);
void checkFpControl(const DynamicContext &c, Verdict &verdict);
void checkRegisters(const DynamicContext &c, Verdict &verdict);
void checkArguments(const DynamicContext &c, Verdict &verdict);
void checkDeterministic(const DynamicContext &c, Verdict &verdict);
void checkSpecialValues(const DynamicContext &c, Verdict &verdict);
void checkImports(const DynamicContext &c, Verdict &verdict);
void checkReload(const DynamicContext &c, Verdict &verdict);

}  // namespace zdl
