// zdl's guarded call on Windows against a callback that overflows its
// stack: caught as "exception 0xc00000fd (stack overflow)" on a thread of
// any stack size, and the thread calls on afterwards. And what the system
// does with the SetThreadStackGuarantee that each calling thread makes:
// Windows raises the overflow that much earlier, so that the handler has the
// room; Wine 8 records the size but raises it at the same depth whatever the
// guarantee (docs/zdl.md), which this test pins, so that a Wine that starts
// to enforce it shows here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/fault.hpp"
#include "host/fpstate.hpp"

namespace zdl::test {
namespace {

// The lowest frame the dig reached, on the thread that digs.
thread_local volatile std::uintptr_t lowest = 0;

__attribute__((noinline)) int dig(volatile char *above, int depth) {
    volatile char frame[4000];
    frame[0] = above[0];
    frame[sizeof frame - 1] = static_cast<char>(depth);
    lowest = reinterpret_cast<std::uintptr_t>(&frame[0]);
    if (depth == 0) return frame[0];
    return dig(frame, depth - 1) + frame[sizeof frame - 1];
}

void ZDL_CALL deep(uint32_t, uint32_t, uint32_t, double *const *args, uint32_t, double *result) {
    volatile char start = 1;
    *result = *args[0] + dig(&start, 1 << 16);  // 256 MiB: more than any thread has
}

void ZDL_CALL twice(uint32_t, uint32_t, uint32_t, double *const *args, uint32_t, double *result) {
    *result = 2 * *args[0];
}

struct Dig {
    ULONG guarantee = 0;  // asked for before zdl's own 64 KiB; 0: none
    BOOL guaranteeOk = FALSE;
    ULONG recorded = 0;       // what a second SetThreadStackGuarantee returns as the previous size
    bool overflowed = false;  // the guarded call failed...
    std::string fault;        // ...with this
    std::uintptr_t depth = 0;  // the lowest frame, above the stack's allocation base
    bool after = false;        // a call on the same thread after it
    double afterValue = 0;
};

DWORD WINAPI digThread(void *p) {
    Dig &r = *static_cast<Dig *>(p);
    if (r.guarantee) {
        ULONG size = r.guarantee;
        r.guaranteeOk = SetThreadStackGuarantee(&size);
        ULONG query = 0;
        SetThreadStackGuarantee(&query);
        r.recorded = query;
    }
    const CallControl control = callControl(CallSettings{});
    double x = 1.5;
    double *args[] = {&x, nullptr};
    std::uint64_t bits = 0;
    r.overflowed = !guardedCall(deep, args, control, bits, r.fault);
    MEMORY_BASIC_INFORMATION m{};
    VirtualQuery(reinterpret_cast<void *>(lowest), &m, sizeof m);
    r.depth = lowest - reinterpret_cast<std::uintptr_t>(m.AllocationBase);
    std::string fault;
    r.after = guardedCall(twice, args, control, bits, fault);
    std::memcpy(&r.afterValue, &bits, sizeof bits);
    return 0;
}

Dig run(ULONG guarantee) {
    Dig r;
    r.guarantee = guarantee;
    HANDLE t = CreateThread(nullptr, 2u << 20, digThread, &r, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    EXPECT_NE(t, nullptr);
    if (t) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    return r;
}

bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

TEST(ZdlFault, AStackOverflowIsCaughtAndTheGuaranteeIsWhatTheSystemMakesOfIt) {
    catchCallbackFaults();
    const Dig plain = run(0);
    const Dig guaranteed = run(1u << 20);
    for (const Dig *r : {&plain, &guaranteed}) {
        SCOPED_TRACE(r->guarantee);
        EXPECT_TRUE(r->overflowed);
        EXPECT_EQ(r->fault, "exception 0xc00000fd (stack overflow)");
        EXPECT_TRUE(r->after);
        EXPECT_EQ(r->afterValue, 3.0);
    }
    EXPECT_TRUE(guaranteed.guaranteeOk);
    EXPECT_EQ(guaranteed.recorded, 1u << 20);
    std::printf("overflow at %lu bytes above the stack's base with zdl's 64 KiB guarantee, %lu with 1 MiB%s\n",
                static_cast<unsigned long>(plain.depth), static_cast<unsigned long>(guaranteed.depth),
                underWine() ? " (Wine)" : "");
    if (underWine()) {
        // Recorded, not enforced: the overflow comes at the same depth.
        EXPECT_LT(guaranteed.depth > plain.depth ? guaranteed.depth - plain.depth : plain.depth - guaranteed.depth,
                  8192u);
    } else {
        // The overflow comes a mebibyte earlier, leaving the room guaranteed.
        EXPECT_GE(guaranteed.depth, plain.depth + (1u << 20) - 65536);
    }
}

}  // namespace
}  // namespace zdl::test
