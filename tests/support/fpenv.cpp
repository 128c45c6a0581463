#include "fpenv.hpp"

#include <cstdio>

namespace tamberlo::test {

// zdl's own reading of the control registers, with the C rounding mode.
FpControl readControl() {
    const zdl::FpControl z = zdl::readFpControl();
    FpControl c;
    c.round = std::fegetround();
    c.x87 = z.x87;
    c.mxcsr = z.mxcsr;
    c.fpcr = z.fpcr;
    return c;
}

std::string describe(const FpControl &c) {
    char text[128];
    std::snprintf(text, sizeof text, "round=%d x87=%#x mxcsr=%#x fpcr=%#llx", c.round,
                  unsigned(c.x87), unsigned(c.mxcsr), static_cast<unsigned long long>(c.fpcr));
    return text;
}

ScopedUnusualControl::ScopedUnusualControl() {
    // An unmasked exception whose flag is already raised would trap at the
    // next x87 instruction.
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(saved_.x87));
    const uint16_t cw = saved_.x87 & ~uint16_t(0x0300 | 0x0004);  // PC 24 bits, ZM clear
    __asm__ volatile("fldcw %0" : : "m"(cw));
    __asm__ volatile("stmxcsr %0" : "=m"(saved_.mxcsr));
    const uint32_t csr = (saved_.mxcsr & ~(0x3Fu | 0x0200u)) | 0x8000u | 0x0040u;  // ZM clear, FZ, DAZ
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#elif defined(__aarch64__)
    __asm__ volatile("mrs %0, fpcr" : "=r"(saved_.fpcr));
    const uint64_t fpcr = saved_.fpcr | (uint64_t(1) << 24) | (uint64_t(1) << 25);  // FZ, DN
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

ScopedUnusualControl::~ScopedUnusualControl() {
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(saved_.x87));
    __asm__ volatile("ldmxcsr %0" : : "m"(saved_.mxcsr));
#elif defined(__aarch64__)
    __asm__ volatile("msr fpcr, %0" : : "r"(saved_.fpcr));
#endif
}

ScopedX87Precision::ScopedX87Precision(int bits) {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    // Precision control, bits 8-9: 00 for 24 bits, 10 for 53, 11 for 64.
    const uint16_t pc = bits == 24 ? 0x0000 : bits == 53 ? 0x0200 : 0x0300;
    const uint16_t cw = uint16_t((saved_ & ~0x0300u) | pc);
    __asm__ volatile("fldcw %0" : : "m"(cw));
#else
    (void)bits;
#endif
}

ScopedX87Precision::~ScopedX87Precision() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(saved_));
#endif
}

}  // namespace tamberlo::test
