// The dynamic rules: each runs the plug-in's code, inside the sandbox's
// child, and says before each step what it is about to call, so that a
// fault or a hang there is reported with the function and its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/static_rules.hpp"
#include "host/fpstate.hpp"
#include "host/interpose.hpp"
#include "host/library.hpp"
#include "sandbox/sandbox.hpp"

namespace zdl {

// What the child did to count the plug-in's calls: the GOT or import
// address table slots it pointed at counting stubs before GetZDLFunctions
// first ran.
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
    // False in a child started past a death in `special-values`: the rules
    // after it then send their ordinary inputs only, so that the fault is
    // reported once, as that rule's.
    bool specialInputs = true;

    // The functions the rules call: all of them, once the static rules hold.
    std::vector<const Function *> functions() const;
    void at(Rule rule, const std::string &context) const { reporter.at(rule, context); }
};

// "KEX_PolarR(3, -0)"
std::string callText(const Function &f, const double *args);

// What a call left behind besides its result: the control registers as the
// callback left them, the x87 registers it left in use (x86) and, through
// the register thunk, the preserved registers and the stack pointer.
struct CallTrace {
    FpControl after;
    int x87Left = 0;
    bool thunk = false;
    uintptr_t record[64] = {};
};
// Calls the callback as the host does, with these argument pointers and
// this result, through the register thunk where there is one. The
// floating-point control is put back and the x87 stack emptied after the
// call, so that a callback that breaks one rule leaves the others' calls
// whole.
void callCallback(const Function &f, double *const *pointers, double *result, CallTrace &trace);
// The same with pointers to copies of `args` and a result prefilled with
// `sentinel`'s bits; the result's bits as the callback left them.
uint64_t invokeBits(const Function &f, const double *args, CallTrace *trace = nullptr, uint64_t sentinel = 0);
// The result as a double (on 32-bit x86 a signalling NaN may come back quiet).
double invoke(const Function &f, const double *args, CallTrace *trace = nullptr, uint64_t sentinel = 0);

// Argument lists to call `f` with: ordinary values, a few dozen at most.
std::vector<std::vector<double>> sampleArguments(const Function &f);
// The special values: zeros, infinities, NaNs with payloads, subnormals, extremes.
const std::vector<double> &specialValues();
// Argument lists of special values: each in each position, the others 1;
// every pair for two arguments.
std::vector<std::vector<double>> specialArguments(const Function &f);

// Every input a dynamic rule sends: the ordinary ones, the special ones and
// `randomCalls` random ones drawn from `inputSeed` (bit patterns of every
// kind: raw, subnormal and NaN payloads, ordinary magnitudes, special
// values; each argument drawn on its own, so pairs for two arguments).
inline constexpr uint64_t inputSeed = 0x5eed7a3b1c2d4e5full;
inline constexpr std::size_t randomCalls = 64;
struct Inputs {
    std::vector<std::vector<double>> args;
    std::size_t ordinary = 0, special = 0, random = 0;
};
Inputs ruleInputs(const DynamicContext &c, const Function &f);
// What a rule ran: "2656 calls of 8 functions on ordinary, special and 64
// random inputs each (seed 0x5eed7a3b1c2d4e5f)".
std::string coverageText(const DynamicContext &c, std::size_t calls, std::size_t functions);

// Same bits.
bool sameBits(double a, double b);
// The bits of the default quiet NaN, as the rules print it plainly.
bool isDefaultNaN(const double *d);

// One function per rule, each in its own file.
void checkInImage(const Library &library, const Snapshot &table, Verdict &verdict);
void checkExecutable(const Library &library, const Snapshot &table, Verdict &verdict);
void checkFpControl(const DynamicContext &c, Verdict &verdict);
void checkX87Stack(const DynamicContext &c, Verdict &verdict);
void checkRegisters(const DynamicContext &c, Verdict &verdict);
void checkArguments(const DynamicContext &c, Verdict &verdict);
void checkResultWritten(const DynamicContext &c, Verdict &verdict);
void checkDeterministic(const DynamicContext &c, Verdict &verdict);
void checkSpecialValues(const DynamicContext &c, Verdict &verdict);
void checkImports(const DynamicContext &c, Verdict &verdict);
void checkUncalledImports(const DynamicContext &c, Verdict &verdict);
void checkReload(const DynamicContext &c, Verdict &verdict);

}  // namespace zdl
