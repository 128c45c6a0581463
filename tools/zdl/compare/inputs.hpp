// What compare calls each function with, and under which settings: the
// special values (and every pair of them), a seeded mix of random doubles,
// the lines of an input file, each under every rounding mode and, on 32-bit
// Windows, every x87 precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/fpstate.hpp"
#include "zdl.h"

namespace zdl {

// The arguments of many calls of one function, `arity` bits a call.
struct Inputs {
    std::size_t arity = 0;
    std::vector<std::uint64_t> bits;
    std::size_t calls() const { return arity ? bits.size() / arity : 1; }  // no arguments: one call
    const std::uint64_t *at(std::size_t call) const { return bits.data() + call * arity; }
};

// ±0, ±inf, quiet and signalling NaNs of either sign with payloads, the
// least and largest subnormals and normals of either sign, ±1.
const std::vector<std::uint64_t> &specialBits();

// The special values for a function of `arity` arguments: each one for one
// argument, every pair for two; for more, each value in every position with
// 1 in the others, and each value in all of them. No arguments: one call.
void addSpecials(Inputs &inputs);

// `count` random calls from `seed` and the function's name: half of the
// arguments random bit patterns, half random magnitudes, sign and
// significand, with the exponent uniform over the whole range (subnormals
// included).
void addRandom(Inputs &inputs, std::uint64_t seed, const std::string &name, std::size_t count);

// A text file read line by line, for messages that name the line.
class TextLines {
public:
    // False with "PATH: cannot be read".
    bool open(const std::string &path, std::string &problem);
    // The next line without its \n or \r\n; false at the end.
    bool next(std::string &line);
    // "PATH line N: what"
    std::string at(const std::string &what) const;
    bool failed() const { return in_.bad(); }

private:
    std::ifstream in_;
    std::string path_;
    std::size_t number_ = 0;
};

// The lines of an input file, in zdl call's grammar, by argument count.
struct InputLines {
    std::vector<Inputs> byArity;  // index: argument count
    std::size_t lines = 0;
};
// Reads FILE; false with the message ("FILE line 3: not a number: 'x'").
bool readInputLines(const std::string &path, InputLines &lines, std::string &problem);

// One setting a function is called under.
struct Setting {
    CallSettings call;
    const char *mode;  // "nearest", "up", "down", "zero", as zdl call --round names it
    CallControl control;  // the whole control state of a host thread in that setting, and the defaults
};
// Every rounding mode, at every x87 precision this build can set (53 only
// where there is none).
std::vector<Setting> allSettings();
// "up", or "up at 24 bits" away from the default precision.
std::string settingText(const Setting &s);
// The setting named by mode and precision; false when the mode is unknown.
bool settingFrom(const std::string &mode, unsigned precision, Setting &s);

// The seed of a run that names none: from the clock.
std::uint64_t clockSeed();

// Calls a callback with arguments given as bits, under a setting, with
// zdl's fault catching around it; the result comes back as bits, never
// loaded as a double.
class BitCaller {
public:
    explicit BitCaller(const FunctionDescriptor &d);
    // False when the callback faulted, with what ended it in `fault`.
    bool call(const std::uint64_t *args, const Setting &s, std::uint64_t &result, std::string &fault);

private:
    FunctionCallback callback_;
    std::size_t arity_;
    std::vector<double> values_;
    std::vector<double *> pointers_;
};

// "F(0x1p+0, nan(0x1))"
std::string callText(const std::string &name, const std::uint64_t *args, std::size_t arity);

}  // namespace zdl
