// The floating-point settings the host calls routines under.
#pragma once

namespace zdl {

// Puts this thread in the default state of a host thread: round to nearest,
// all exceptions masked and, on 32-bit Windows, x87 precision at 53 bits
// (MinGW's start-up code leaves it at 64).
void useHostDefaults();

// What a host's own settings may be when it calls a routine, for `zdl call
// --round` and `--precision`: its rounding mode and, on 32-bit Windows, the
// x87 precision (24, 53 or 64 bits).
enum class Rounding { nearest, up, down, zero };
struct CallSettings {
    Rounding rounding = Rounding::nearest;
    unsigned precision = 53;
    bool isDefault() const { return rounding == Rounding::nearest && precision == 53; }
};

// True where --precision means something: 32-bit Windows on x86.
bool hasX87Precision();

// Puts this thread in `settings` for a call, and back in the host defaults
// after it. zdl reads and writes numbers under the defaults only: a reading
// may round by the mode in force.
void enterCallSettings(const CallSettings &settings);
void leaveCallSettings();

}  // namespace zdl
