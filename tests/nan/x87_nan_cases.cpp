// Records what the x87 unit itself gives for NaN arguments of every routine:
// the table tests/nan_cases.txt, which every build replays through the
// plug-in's table (nan_test.cpp). Built by the windows-x86 preset, run under
// Wine on an x86 processor:
//
//   cmake --build --preset windows-x86 --target x87_nan_cases
//   cmake/wine-run.sh "$PWD/build/windows-x86/wineprefix" win32
//       build/windows-x86/tests/x87_nan_cases.exe > tests/nan_cases.txt
//   (one command line)
//
// Each case is the routine's own operations in its order, done by x87
// instructions on bit patterns loaded from memory and stored back to memory
// (no compiler-chosen moves through a register, which would quiet a
// signalling NaN on the way), at a Windows thread's default control word.
// The result must not depend on the rounding mode: every case is computed in
// all four and a difference is an error. KEX_Abs is the exception: it clears
// the sign bit of any pattern and keeps a signalling NaN signalling (an x87
// fabs after a load would quiet it), so its rows give that rule.
//
//   x87_nan_cases [Tamberlo.dll]
//
// With a plug-in, also calls every case through its table and names the
// cases where it differs on standard error (exit status 1).
#include <float.h>
#include <windows.h>

#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zdl.h"

namespace {

using u64 = uint64_t;

// The routines' constants, as bit patterns.
constexpr u64 c32 = 0x4040000000000000, fiveNinths = 0x3FE1C71C71C71C72,
              c1_8 = 0x3FFCCCCCCCCCCCCD, kmPerMile = 0x3FF9BFDF7E8038A0,
              milesPerKm = 0x3FE3E245D6AABF84;

// (x - a)·b, x·a + b, x·a.
u64 subMul(u64 x, u64 a, u64 b) {
    u64 r;
    __asm__ volatile("fldl %1\n\tfsubl %2\n\tfmull %3\n\tfstpl %0"
                     : "=m"(r) : "m"(x), "m"(a), "m"(b));
    return r;
}
u64 mulAdd(u64 x, u64 a, u64 b) {
    u64 r;
    __asm__ volatile("fldl %1\n\tfmull %2\n\tfaddl %3\n\tfstpl %0"
                     : "=m"(r) : "m"(x), "m"(a), "m"(b));
    return r;
}
u64 mul(u64 x, u64 a) {
    u64 r;
    __asm__ volatile("fldl %1\n\tfmull %2\n\tfstpl %0" : "=m"(r) : "m"(x), "m"(a));
    return r;
}
// √(y·y + x·x): both squares in registers, then their sum and its root.
u64 radius(u64 x, u64 y) {
    u64 r;
    __asm__ volatile("fldl %1\n\tfmul %%st(0), %%st\n\tfldl %2\n\tfmul %%st(0), %%st\n\t"
                     "faddp\n\tfsqrt\n\tfstpl %0"
                     : "=m"(r) : "m"(y), "m"(x));
    return r;
}
// atan2(y, x): the x87's own arctangent, fpatan (st(1) = y, st(0) = x).
u64 angle(u64 x, u64 y) {
    u64 r;
    __asm__ volatile("fldl %1\n\tfldl %2\n\tfpatan\n\tfstpl %0" : "=m"(r) : "m"(y), "m"(x));
    return r;
}

struct Case {
    const char *name;
    int arity;
    u64 x, y, result;
};

u64 compute(const char *name, u64 x, u64 y) {
    if (!std::strcmp(name, "KEX_Abs")) return x & ~(u64(1) << 63);
    if (!std::strcmp(name, "KEX_Far2Cel")) return subMul(x, c32, fiveNinths);
    if (!std::strcmp(name, "KEX_Cel2Far")) return mulAdd(x, c1_8, c32);
    if (!std::strcmp(name, "KEX_Miles2Km")) return mul(x, kmPerMile);
    if (!std::strcmp(name, "KEX_Km2Miles")) return mul(x, milesPerKm);
    if (!std::strcmp(name, "KEX_PolarR")) return radius(x, y);
    return angle(x, y);
}

bool isNaN(u64 v) { return (v & ~(u64(1) << 63)) > 0x7FF0000000000000; }

// Quiet and signalling NaNs of both signs with payloads from the smallest to
// the largest, the same payload quiet and signalling (equal significands
// once an x87 load has quieted it), and the x86 default NaN.
std::vector<u64> nans() {
    const u64 quietPayloads[] = {0, 1, 0x123, 0x4000000000000, 0x7FFFFFFFFFFFF};
    const u64 signallingPayloads[] = {1, 0x123, 0x4000000000000, 0x7FFFFFFFFFFFF};
    std::vector<u64> out;
    for (u64 sign : {u64(0), u64(1) << 63}) {
        for (u64 p : quietPayloads) out.push_back(sign | 0x7FF8000000000000 | p);
        for (u64 p : signallingPayloads) out.push_back(sign | 0x7FF0000000000000 | p);
    }
    return out;
}

// Numbers and infinities beside a NaN.
const u64 others[] = {
    0x0000000000000000, 0x8000000000000000,  // +-0
    0x3FF8000000000000, 0xC004000000000000,  // 1.5, -2.5
    0x7FF0000000000000, 0xFFF0000000000000,  // +-inf
    0x7FEFFFFFFFFFFFFF, 0x8000000000000001,  // DBL_MAX, -least subnormal
};

const struct {
    const char *name;
    int arity;
} functions[] = {{"KEX_Abs", 1},      {"KEX_Far2Cel", 1}, {"KEX_Cel2Far", 1},
                 {"KEX_Miles2Km", 1}, {"KEX_Km2Miles", 1}, {"KEX_PolarR", 2},
                 {"KEX_PolarTheta", 2}};

const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

}  // namespace

int main(int argc, char **argv) {
    // A Windows thread's defaults: 53 bits, nearest, exceptions masked (a
    // MinGW program starts at 64 bits).
    _controlfp(_PC_53, _MCW_PC);
    const std::vector<u64> nanList = nans();
    std::vector<Case> cases;
    for (const auto &f : functions) {
        if (f.arity == 1) {
            for (u64 x : nanList) cases.push_back({f.name, 1, x, 0, 0});
            continue;
        }
        for (u64 x : nanList)
            for (u64 y : nanList) cases.push_back({f.name, 2, x, y, 0});
        for (u64 n : nanList)
            for (u64 o : others) {
                cases.push_back({f.name, 2, n, o, 0});
                cases.push_back({f.name, 2, o, n, 0});
            }
    }
    int status = 0;
    for (Case &c : cases) {
        for (int m : modes) {
            std::fesetround(m);
            const u64 r = compute(c.name, c.x, c.y);
            std::fesetround(FE_TONEAREST);
            if (m == FE_TONEAREST) {
                c.result = r;
            } else if (r != c.result) {
                std::fprintf(stderr, "%s %016" PRIx64 " %016" PRIx64 ": %016" PRIx64
                             " under nearest, %016" PRIx64 " under mode %d\n",
                             c.name, c.x, c.y, c.result, r, m);
                status = 1;
            }
        }
        if (!isNaN(c.result)) {
            std::fprintf(stderr, "%s %016" PRIx64 " %016" PRIx64 ": no NaN\n", c.name, c.x, c.y);
            status = 1;
        }
    }

    std::printf(
        "# NaN results of every routine, as the x87 unit gives them: for each case\n"
        "# the function, x, y (- for a one-argument function) and the result, as\n"
        "# bit patterns. The same in every rounding mode. Written by\n"
        "# tests/nan/x87_nan_cases.cpp under Wine (see there to regenerate it);\n"
        "# replayed through the plug-in's table on every build by nan_test.cpp.\n"
        "# KEX_Abs clears the sign bit of the pattern and nothing else.\n");
    for (const Case &c : cases) {
        if (c.arity == 1)
            std::printf("%s %016" PRIx64 " - %016" PRIx64 "\n", c.name, c.x, c.result);
        else
            std::printf("%s %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", c.name, c.x, c.y,
                        c.result);
    }

    if (argc > 1) {
        HMODULE plugin = LoadLibraryExA(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        auto entry = plugin ? reinterpret_cast<GetZDLFunctionsProc>(
                                  reinterpret_cast<void *>(GetProcAddress(plugin, "GetZDLFunctions")))
                            : nullptr;
        if (!entry) {
            std::fprintf(stderr, "%s: not loadable, or no GetZDLFunctions\n", argv[1]);
            return 1;
        }
        int32_t count = 0;
        FunctionEntry **table = nullptr;
        entry(&count, &table);
        std::size_t differ = 0;
        for (const Case &c : cases) {
            const FunctionDescriptor *d = nullptr;
            for (int32_t i = 0; i < count; ++i)
                if (!std::strcmp(table[i]->name, c.name)) d = table[i]->descriptor;
            if (!d) {
                std::fprintf(stderr, "%s: no %s\n", argv[1], c.name);
                return 1;
            }
            double args[2], result;
            std::memcpy(&args[0], &c.x, 8);
            std::memcpy(&args[1], &c.y, 8);
            double *pointers[2] = {&args[0], &args[1]};
            d->callback(0, 0, 0, pointers, 0, &result);
            u64 got;
            std::memcpy(&got, &result, 8);
            if (got != c.result && ++differ <= 40)
                std::fprintf(stderr, "plug-in: %s %016" PRIx64 " %016" PRIx64 " gives %016" PRIx64
                             ", the x87 %016" PRIx64 "\n", c.name, c.x, c.y, got, c.result);
        }
        std::fprintf(stderr, "plug-in: %zu of %zu cases differ\n", differ, cases.size());
        if (differ) status = 1;
    }
    return status;
}
