// The 32-bit DLL's angle under every MXCSR setting: its double steps run in
// SSE2 and its deciding roundings on the x87, so neither the SSE rounding
// mode nor flush-to-zero or denormals-are-zero may change a result. Each of
// the 16 MXCSR settings (four rounding modes, FTZ and DAZ on or off) against
// the four x87 rounding modes of the model's vectors: every angle vector,
// the hard ones included, at the default MXCSR, and under each other
// setting a sample of a few thousand ordinary and hard ones plus every one
// where flushing could act (a subnormal coordinate or angle).
//
// Then MXCSR's exception masks: the angle's SSE2 steps are inexact, so with
// the precision exception unmasked they trap, as any SSE2 code does (no
// routine reads or changes the settings, so none masks it); every other
// exception they never raise. Under each of the 32 mask settings that keep
// precision masked, with every rounding mode and flushing setting, every
// routine gives the default's bits on a sample of the vectors and no call
// traps. A vectored handler records a trap, masks every exception in the
// trapping context and lets the instruction run again, so a trap fails the
// test with its setting instead of ending the process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"
#include "support/vectors.hpp"

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>
#endif

namespace tamberlo::test {
namespace {

#if defined(_WIN32) && defined(__i386__)

uint32_t readMxcsr() {
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}
void writeMxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
uint16_t readX87() {
    uint16_t v;
    __asm__ volatile("fnstcw %0" : "=m"(v));
    return v;
}
void writeX87(uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }

// x87 rounding control (bits 10-11) for the vectors' modes: nearest,
// upward, downward, toward zero; MXCSR's (bits 13-14) use the same codes.
constexpr uint16_t roundingCode[4] = {0, 2, 1, 3};
constexpr uint32_t ftz = 1u << 15, daz = 1u << 6;
// MXCSR's masks, bits 7 to 12: invalid, denormal, divide-by-zero, overflow,
// underflow, precision.
constexpr uint32_t masks = 0x3Fu << 7, precisionMask = 1u << 12;

// The traps seen since the last reset: how many, and the first's exception
// code and the MXCSR it ran under.
struct Traps {
    volatile LONG count = 0;
    volatile DWORD code = 0;
    volatile uint32_t mxcsr = 0;
} traps;

LONG CALLBACK onTrap(EXCEPTION_POINTERS *e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    const bool floating = code == STATUS_FLOAT_MULTIPLE_TRAPS || code == STATUS_FLOAT_MULTIPLE_FAULTS ||
                          code == STATUS_FLOAT_INEXACT_RESULT || code == STATUS_FLOAT_INVALID_OPERATION ||
                          code == STATUS_FLOAT_DIVIDE_BY_ZERO || code == STATUS_FLOAT_OVERFLOW ||
                          code == STATUS_FLOAT_UNDERFLOW || code == STATUS_FLOAT_DENORMAL_OPERAND;
    if (!floating || !(e->ContextRecord->ContextFlags & CONTEXT_EXTENDED_REGISTERS)) return EXCEPTION_CONTINUE_SEARCH;
    // The FXSAVE image: MXCSR at byte 24. Masked, the instruction completes.
    uint32_t mxcsr;
    std::memcpy(&mxcsr, e->ContextRecord->ExtendedRegisters + 24, 4);
    if (InterlockedIncrement(&traps.count) == 1) {
        traps.code = code;
        traps.mxcsr = mxcsr;
    }
    mxcsr = (mxcsr | masks) & ~0x3Fu;
    std::memcpy(e->ContextRecord->ExtendedRegisters + 24, &mxcsr, 4);
    e->ContextRecord->FloatSave.ControlWord |= 0x3F;
    e->ContextRecord->FloatSave.StatusWord &= ~0x80FFu;
    return EXCEPTION_CONTINUE_EXECUTION;
}

class TrapHandler {
public:
    TrapHandler() : handle_(AddVectoredExceptionHandler(1, onTrap)) { traps.count = 0; }
    ~TrapHandler() { RemoveVectoredExceptionHandler(handle_); }
    bool installed() const { return handle_ != nullptr; }

private:
    void *handle_;
};

std::string vectorPath() {
    const char *env = std::getenv("TAMBERLO_VECTORS");
    return env && *env ? env : TAMBERLO_VECTORS_PATH;
}

// The model's vectors, the angle's sorted: the file ends with the hard
// angles, after the last vector of another function; `subnormal` holds the
// angles (hard or not) where flushing could act, a subnormal coordinate or
// angle.
struct VectorSets {
    std::vector<Vector> all;
    std::vector<const Vector *> ordinary, hard, subnormal, others;
};

VectorSets readSets(std::string &error) {
    VectorSets s;
    s.all = readVectors(vectorPath(), error);
    std::size_t lastOther = 0;
    for (std::size_t k = 0; k < s.all.size(); ++k)
        if (s.all[k].fn != uint8_t(Fn::PolarTheta)) lastOther = k;
    auto isSubnormal = [](double v) { return v != 0 && std::fabs(v) < 0x1p-1022; };
    for (std::size_t k = 0; k < s.all.size(); ++k) {
        const Vector &v = s.all[k];
        if (v.fn != uint8_t(Fn::PolarTheta)) {
            s.others.push_back(&v);
            continue;
        }
        (k > lastOther ? s.hard : s.ordinary).push_back(&v);
        if (isSubnormal(v.x) || isSubnormal(v.y) || isSubnormal(v.expected)) s.subnormal.push_back(&v);
    }
    return s;
}

TEST(AngleMxcsr, EveryMxcsrSettingGivesTheModelsAngle) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    const FunctionDescriptor *angle = plugin().find("KEX_PolarTheta");
    ASSERT_NE(angle, nullptr);
    std::string error;
    const VectorSets sets = readSets(error);
    ASSERT_FALSE(sets.all.empty()) << error;
    const auto &ordinary = sets.ordinary, &hard = sets.hard, &subnormal = sets.subnormal;
    ASSERT_GE(subnormal.size(), 1000u);
    ASSERT_GE(hard.size(), 20000u);
    ASSERT_GE(ordinary.size(), 200000u);

    useHostDefaults();
    const uint16_t x87 = readX87();
    const uint32_t mxcsr = readMxcsr();
    std::size_t calls = 0, mismatches = 0, quotients = 0;
    for (uint32_t setting = 0; setting < 16; ++setting) {
        const uint32_t sse = (mxcsr & ~(uint32_t(3) << 13) & ~ftz & ~daz) |
                             (uint32_t(setting & 3) << 13) | (setting & 4 ? ftz : 0) |
                             (setting & 8 ? daz : 0);
        // The default setting (nearest, no flushing) takes every vector, the
        // others about 2000 ordinary and 2000 hard ones, and every subnormal
        // one.
        for (const auto *set : {&ordinary, &hard, &subnormal}) {
            if (setting == 0 && set == &subnormal) continue;  // among the others
            const std::size_t stride =
                setting == 0 || set == &subnormal ? 1 : set->size() / 2000;
            for (std::size_t k = setting % stride; k < set->size(); k += stride) {
                const Vector &v = *(*set)[k];
                writeX87(uint16_t((x87 & ~0x0C00) | (roundingCode[v.mode] << 10)));
                writeMxcsr(sse);
                const double got = call(angle, v.x, v.y);
                writeMxcsr(mxcsr);
                writeX87(x87);
                ++calls;
                quotients += v.set == exactQuotientSet;
                if (!sameResult(got, v.expected) && ++mismatches <= 20)
                    ADD_FAILURE() << "KEX_PolarTheta(" << v.x << ", " << v.y << ") under x87 "
                                  << roundingModes[v.mode].name << ", MXCSR 0x" << std::hex << sse
                                  << " gave 0x" << bits(got) << ", model 0x" << bits(v.expected)
                                  << std::dec;
            }
        }
    }
    std::cout << "angle under 16 MXCSR settings: " << calls << " calls (" << quotients
              << " of exact small quotients), " << mismatches << " mismatches\n";
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GE(quotients, 4800u + 15 * 100u) << "exact small quotients under every setting";
}

TEST(AngleMxcsr, EveryMaskThatKeepsPrecisionMaskedGivesTheDefaultsBits) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    std::string error;
    const VectorSets all = readSets(error);
    ASSERT_FALSE(all.all.empty()) << error;
    const FunctionDescriptor *routines[std::size(functions)];
    for (const FnInfo &f : functions) {
        routines[int(f.fn)] = plugin().find(f.name);
        ASSERT_NE(routines[int(f.fn)], nullptr) << f.name;
    }
    const std::vector<const Vector *> *sets[] = {&all.hard, &all.subnormal, &all.ordinary, &all.others};
    for (const auto *set : sets) ASSERT_GE(set->size(), 1000u);

    useHostDefaults();
    const uint16_t x87 = readX87();
    const uint32_t mxcsr = readMxcsr();
    ASSERT_EQ(mxcsr & masks, masks);
    TrapHandler handler;
    ASSERT_TRUE(handler.installed());
    // Under each of the 32 mask settings with precision masked (the first
    // unmasks all five others, the strictest), each of the 16 rounding and
    // flushing settings takes 160 vectors of each set, a different slice
    // each time: about 330 000 calls in all.
    std::size_t calls = 0, mismatches = 0;
    for (uint32_t unmasked = 0; unmasked < 32; ++unmasked) {
        const uint32_t maskBits = precisionMask | ((~unmasked & 31u) << 7);
        for (uint32_t setting = 0; setting < 16; ++setting) {
            const uint32_t sse = (mxcsr & ~masks & ~(uint32_t(3) << 13) & ~ftz & ~daz) | maskBits |
                                 (uint32_t(setting & 3) << 13) | (setting & 4 ? ftz : 0) |
                                 (setting & 8 ? daz : 0);
            const std::size_t slice = unmasked * 16 + setting;
            for (const auto *set : sets) {
                const std::size_t stride = set->size() / 160;
                for (std::size_t k = slice % stride; k < set->size(); k += stride) {
                    const Vector &v = *(*set)[k];
                    const FunctionDescriptor *f = routines[v.fn];
                    const bool pair = functions[v.fn].arity == 2;
                    writeX87(uint16_t((x87 & ~0x0C00) | (roundingCode[v.mode] << 10)));
                    writeMxcsr(sse);
                    const double got = pair ? call(f, v.x, v.y) : call(f, v.x);
                    writeMxcsr(mxcsr);
                    writeX87(x87);
                    ++calls;
                    if (!sameResult(got, v.expected) && ++mismatches <= 20)
                        ADD_FAILURE() << functions[v.fn].name << "(" << v.x << ", " << v.y << ") under x87 "
                                      << roundingModes[v.mode].name << ", MXCSR 0x" << std::hex << sse
                                      << " gave 0x" << bits(got) << ", model 0x" << bits(v.expected) << std::dec;
                }
            }
        }
    }
    std::cout << "every routine under 512 MXCSR settings (32 mask settings, precision masked): " << calls
              << " calls, " << mismatches << " mismatches, " << traps.count << " traps\n";
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(traps.count, 0) << "first trap: exception 0x" << std::hex << traps.code << " under MXCSR 0x"
                              << traps.mxcsr;
}

// What the documents say a host gets with the precision exception unmasked.
// In MXCSR: the angle's SSE2 steps trap (the first, n/d, is inexact for
// (1, 3)), while the routines that compute on the x87 do not. In the x87
// control word: what any x87 code gets, a trap in every routine whose x87
// operations are inexact, here all but KEX_Abs (a load, a sign, a store).
TEST(AngleMxcsr, PrecisionUnmaskedTrapsAsAnyCodeOfItsUnit) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    const uint32_t mxcsr = readMxcsr();
    const uint16_t x87 = readX87();
    constexpr uint16_t x87Precision = 1u << 5;
    ASSERT_TRUE(x87 & x87Precision);
    TrapHandler handler;
    ASSERT_TRUE(handler.installed());
    for (const bool inMxcsr : {true, false}) {
        for (const FnInfo &f : functions) {
            const FunctionDescriptor *d = plugin().find(f.name);
            ASSERT_NE(d, nullptr) << f.name;
            traps.count = 0;
            if (inMxcsr)
                writeMxcsr(mxcsr & ~precisionMask);
            else
                writeX87(uint16_t(x87 & ~x87Precision));
            const double got = f.arity == 2 ? call(d, 1, 3) : call(d, 0.1);
            __asm__ volatile("fwait");  // a pending x87 exception reported here at the latest
            writeMxcsr(mxcsr);
            __asm__ volatile("fnclex");
            writeX87(x87);
            const bool expected = inMxcsr ? f.fn == Fn::PolarTheta : f.fn != Fn::Abs;
            EXPECT_EQ(traps.count > 0, expected)
                << f.name << " with precision unmasked in " << (inMxcsr ? "MXCSR" : "the x87 control word")
                << " (gave " << got << ")";
        }
    }
}

#else

TEST(AngleMxcsr, EveryMxcsrSettingGivesTheModelsAngle) {
    GTEST_SKIP() << "only the 32-bit Windows DLL keeps its angle independent of MXCSR; the SSE "
                    "and NEON builds compute under the settings their hardware has";
}

TEST(AngleMxcsr, EveryMaskThatKeepsPrecisionMaskedGivesTheDefaultsBits) {
    GTEST_SKIP() << "MXCSR's masks meet SSE2 steps of the routines only in the 32-bit Windows DLL's angle "
                    "(the x87 computes the rest there); the SSE and NEON builds trap as their hardware does";
}

TEST(AngleMxcsr, PrecisionUnmaskedTrapsAsAnyCodeOfItsUnit) {
    GTEST_SKIP() << "only the 32-bit Windows DLL splits its work between SSE2 and the x87";
}

#endif

}  // namespace
}  // namespace tamberlo::test
