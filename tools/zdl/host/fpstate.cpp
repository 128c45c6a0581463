#include "host/fpstate.hpp"

#include <cfenv>

#include "report/escape.hpp"

#if defined(_WIN32)
#  include <float.h>
#endif

namespace zdl {

void useHostDefaults() {
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_TONEAREST);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    _controlfp(_PC_53, _MCW_PC);
    _controlfp(_RC_NEAR, _MCW_RC);
#endif
}

bool hasX87Precision() {
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    return true;
#else
    return false;
#endif
}

void enterCallSettings(const CallSettings &settings) {
    static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::fesetround(modes[static_cast<int>(settings.rounding)]);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    static const unsigned rc[] = {_RC_NEAR, _RC_UP, _RC_DOWN, _RC_CHOP};
    _controlfp(rc[static_cast<int>(settings.rounding)], _MCW_RC);
    _controlfp(settings.precision == 24 ? _PC_24 : settings.precision == 64 ? _PC_64 : _PC_53, _MCW_PC);
#endif
}

void leaveCallSettings() {
    std::fesetround(FE_TONEAREST);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    _controlfp(_RC_NEAR, _MCW_RC);
    _controlfp(_PC_53, _MCW_PC);
#endif
}
// MXCSR is read and written on 32-bit x86 too, whatever this file is compiled
// for: plug-ins may compute in SSE2 there (Tamberlo's angle does), and the
// processors they run on have it.
FpControl readFpControl() {
    FpControl c;
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    c.x87 = cw;
    uint32_t csr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    c.mxcsr = csr & ~0x3Fu;
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    c.fpcr = fpcr;
#endif
    return c;
}


void writeFpControl(const FpControl &c) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnclex");
    const uint16_t cw = static_cast<uint16_t>(c.x87);
    __asm__ volatile("fldcw %0" : : "m"(cw));
    const uint32_t csr = c.mxcsr & ~0x3Fu;
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#elif defined(__aarch64__)
    __asm__ volatile("msr fpcr, %0" : : "r"(c.fpcr));
#else
    (void)c;
#endif
}

CallControl callControl(const CallSettings &settings) {
    const FpControl saved = readFpControl();
    CallControl c;
    useHostDefaults();
    c.own = readFpControl();
    enterCallSettings(settings);
    c.call = readFpControl();
    writeFpControl(saved);
    return c;
}

std::string describeChange(const FpControl &before, const FpControl &after) {
    std::string s;
    auto add = [&](const char *what, uint64_t a, uint64_t b) {
        if (a == b) return;
        s += (s.empty() ? "" : ", ") + std::string(what) + " " + hexNumber(a) + ", after it " + hexNumber(b);
    };
    add("x87 control word", before.x87, after.x87);
    add("MXCSR", before.mxcsr, after.mxcsr);
    add("FPCR", before.fpcr, after.fpcr);
    return s;
}

const RoundingMode roundingModes[4] = {
    {FE_TONEAREST, "nearest"},
    {FE_UPWARD, "upward"},
    {FE_DOWNWARD, "downward"},
    {FE_TOWARDZERO, "towardzero"},
};

}  // namespace zdl
