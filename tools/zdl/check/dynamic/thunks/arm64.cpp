// The thunk for arm64 (AAPCS64): x19 to x28 and the low halves of v8 to v15
// (d8 to d15) preserved, and the stack pointer as it was. FPCR is the
// fp-control rule's.
#if defined(__aarch64__)
#include "check/dynamic/thunks/thunk.hpp"

extern "C" void zdl_thunk_call(FunctionCallback, double *const *, double *, uintptr_t *);
extern "C" uint64_t zdl_thunk_patterns[18];

// x0 callback, x1 args, x2 result, x3 record. The record: x19 to x28, d8 to
// d15, sp after the call, sp before.
__asm__(R"(
    .text
    .globl zdl_thunk_call
    .type zdl_thunk_call, %function
zdl_thunk_call:
    stp x29, x30, [sp, #-176]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    stp x23, x24, [sp, #48]
    stp x25, x26, [sp, #64]
    stp x27, x28, [sp, #80]
    stp d8, d9, [sp, #96]
    stp d10, d11, [sp, #112]
    stp d12, d13, [sp, #128]
    stp d14, d15, [sp, #144]
    str x3, [sp, #160]
    mov x10, sp
    str x10, [sp, #168]
    mov x16, x0
    mov x3, x1
    mov x5, x2
    mov x0, #0
    mov x1, #0
    mov x2, #0
    mov x4, #0
    adrp x9, zdl_thunk_patterns
    add x9, x9, :lo12:zdl_thunk_patterns
    ldp x19, x20, [x9, #0]
    ldp x21, x22, [x9, #16]
    ldp x23, x24, [x9, #32]
    ldp x25, x26, [x9, #48]
    ldp x27, x28, [x9, #64]
    ldp d8, d9, [x9, #80]
    ldp d10, d11, [x9, #96]
    ldp d12, d13, [x9, #112]
    ldp d14, d15, [x9, #128]
    blr x16
    ldr x10, [sp, #160]
    stp x19, x20, [x10, #0]
    stp x21, x22, [x10, #16]
    stp x23, x24, [x10, #32]
    stp x25, x26, [x10, #48]
    stp x27, x28, [x10, #64]
    stp d8, d9, [x10, #80]
    stp d10, d11, [x10, #96]
    stp d12, d13, [x10, #112]
    stp d14, d15, [x10, #128]
    mov x11, sp
    str x11, [x10, #144]
    ldr x12, [sp, #168]
    str x12, [x10, #152]
    ldp x19, x20, [sp, #16]
    ldp x21, x22, [sp, #32]
    ldp x23, x24, [sp, #48]
    ldp x25, x26, [sp, #64]
    ldp x27, x28, [sp, #80]
    ldp d8, d9, [sp, #96]
    ldp d10, d11, [sp, #112]
    ldp d12, d13, [sp, #128]
    ldp d14, d15, [sp, #144]
    ldp x29, x30, [sp], #176
    ret
    .size zdl_thunk_call, .-zdl_thunk_call
    .bss
    .p2align 4
    .globl zdl_thunk_patterns
    .hidden zdl_thunk_patterns
zdl_thunk_patterns: .zero 144
    .text
)");

namespace zdl {
namespace {
const char *const names[] = {"x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27",
                             "x28", "d8",  "d9",  "d10", "d11", "d12", "d13", "d14", "d15"};
const ThunkLayout layout{names, 18, 18, 19};
}  // namespace

const ThunkLayout *thunkLayout() { return &layout; }

void thunkCall(FunctionCallback callback, double *const *args, double *result, uintptr_t *record) {
    static const bool filled = [] {
        for (std::size_t i = 0; i < layout.count; ++i) zdl_thunk_patterns[i] = thunkPattern(i);
        return true;
    }();
    (void)filled;
    zdl_thunk_call(callback, args, result, record);
}

}  // namespace zdl
#endif
