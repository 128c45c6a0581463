#include "fpenv.hpp"

#include <cstdio>

#if defined(_WIN32)
#  include <float.h>
#endif

namespace tamberlo::test {

FpControl readControl() {
    FpControl c;
    c.round = std::fegetround();
#if defined(__i386__) || defined(__x86_64__)
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    c.x87 = cw;
#  if defined(__SSE__)
    uint32_t csr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    c.mxcsr = csr & ~0x3Fu;
#  endif
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    c.fpcr = fpcr;
#endif
    return c;
}

std::string describe(const FpControl &c) {
    char text[128];
    std::snprintf(text, sizeof text, "round=%d x87=%#x mxcsr=%#x fpcr=%#llx", c.round,
                  unsigned(c.x87), unsigned(c.mxcsr), static_cast<unsigned long long>(c.fpcr));
    return text;
}

void useHostDefaults() {
    std::fesetround(FE_TONEAREST);
#if defined(_WIN32) && defined(__i386__)
    _controlfp(_PC_53, _MCW_PC);
#endif
}

}  // namespace tamberlo::test
