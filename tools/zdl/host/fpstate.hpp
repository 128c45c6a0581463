// The floating-point settings the host calls routines under, and the control
// registers a routine must leave as it found them.
#pragma once

#include <cstdint>
#include <string>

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
// The control bits of this thread, without the sticky status flags that any
// arithmetic may raise: the x87 control word and MXCSR on x86, FPCR on arm64.
struct FpControl {
    uint32_t x87 = 0;
    uint32_t mxcsr = 0;
    uint64_t fpcr = 0;
    bool operator==(const FpControl &) const = default;
};
FpControl readFpControl();
// Puts the control bits back as `c` holds them (status flags cleared).
void writeFpControl(const FpControl &c);
// "x87 control word 0x27f, now 0x37f" for what differs, or "".
std::string describeChange(const FpControl &before, const FpControl &after);

// The control state a host call runs under and the one zdl's own code
// (reading, printing) runs under between calls, both taken whole: a routine
// that changes any bit (a rounding mode, flush-to-zero, an exception it
// unmasks) changes neither the next call nor zdl.
struct CallControl {
    FpControl call;  // what --round and --precision chose
    FpControl own;   // the host defaults
};
// Made by entering each state on this thread and reading it back; the
// thread's state is as it was afterwards.
CallControl callControl(const CallSettings &settings);

// Loads the control bits of `c` before a call. Reading is cheaper than
// writing, so each register is written only when its control bits differ
// (MXCSR's sticky flags change no result and stay as they are).
inline void loadFpControl(const FpControl &c) {
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw;
    uint32_t csr;
    __asm__ volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(cw), "=m"(csr));
    const uint16_t wantCw = static_cast<uint16_t>(c.x87);
    const uint32_t wantCsr = c.mxcsr & ~0x3Fu;
    if (cw != wantCw) __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(wantCw));
    if ((csr & ~0x3Fu) != wantCsr) __asm__ volatile("ldmxcsr %0" : : "m"(wantCsr));
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    if (fpcr != c.fpcr) __asm__ volatile("msr fpcr, %0" : : "r"(c.fpcr));
#else
    (void)c;
#endif
}
// Puts everything a call may have left back as `c` holds it, without
// waiting on an exception the routine left pending: on x86 the x87 unit
// reinitialised when the call left it anything (a register pushed, an
// exception pending), then its control word and MXCSR where they differ;
// on arm64 FPCR where it differs (its sticky flags in FPSR trap nothing).
inline void restoreFpControl(const FpControl &c) {
#if defined(__i386__) || defined(__x86_64__)
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    // TOP (bits 11-13) not 0: registers left pushed; ES (bit 7): an
    // exception pending, which the next waiting x87 instruction would raise.
    // With TOP 0 and nothing pending, ST(0) is examined: eight registers
    // pushed wrap TOP round to 0 and leave it full (fxam: C3 and C0 set,
    // C2 clear, for an empty one).
    bool dirty = (sw & 0x3880u) != 0;
    if (!dirty) {
        __asm__ volatile("fxam\n\tfnstsw %0" : "=m"(sw));
        dirty = (sw & 0x4500u) != 0x4100u;
    }
    if (dirty) __asm__ volatile("fninit");
    loadFpControl(c);
#else
    loadFpControl(c);
#endif
}

// The four rounding modes, by the names zdl reports them with.
struct RoundingMode {
    int fe;
    const char *name;
};
extern const RoundingMode roundingModes[4];

}  // namespace zdl
