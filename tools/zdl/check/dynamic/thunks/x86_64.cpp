// The thunk for x86-64: the System V convention (rbx, rbp, r12 to r15) on
// Linux, the Microsoft one (rbx, rbp, rdi, rsi, r12 to r15, xmm6 to xmm15) on
// Windows.
#if defined(__x86_64__)
#include "check/dynamic/thunks/thunk.hpp"

extern "C" void zdl_thunk_call(FunctionCallback, double *const *, double *, uintptr_t *);

#  if defined(_WIN32)
// rcx callback, rdx args, r8 result, r9 record. The record: 8 general
// registers, xmm6 to xmm15 (two words each), rsp after the call, rsp before.
__asm__(R"(
    .text
    .globl zdl_thunk_call
zdl_thunk_call:
    push %rbp
    push %rbx
    push %rdi
    push %rsi
    push %r12
    push %r13
    push %r14
    push %r15
    sub $168, %rsp
    movdqu %xmm6, 0(%rsp)
    movdqu %xmm7, 16(%rsp)
    movdqu %xmm8, 32(%rsp)
    movdqu %xmm9, 48(%rsp)
    movdqu %xmm10, 64(%rsp)
    movdqu %xmm11, 80(%rsp)
    movdqu %xmm12, 96(%rsp)
    movdqu %xmm13, 112(%rsp)
    movdqu %xmm14, 128(%rsp)
    movdqu %xmm15, 144(%rsp)
    sub $64, %rsp
    mov %r9, 48(%rsp)
    mov %rsp, 56(%rsp)
    mov %rcx, %rax
    mov %rdx, %r9
    mov %r8, 40(%rsp)
    movq $0, 32(%rsp)
    xor %ecx, %ecx
    xor %edx, %edx
    xor %r8d, %r8d
    mov zdl_thunk_patterns+0(%rip), %rbx
    mov zdl_thunk_patterns+8(%rip), %rbp
    mov zdl_thunk_patterns+16(%rip), %rdi
    mov zdl_thunk_patterns+24(%rip), %rsi
    mov zdl_thunk_patterns+32(%rip), %r12
    mov zdl_thunk_patterns+40(%rip), %r13
    mov zdl_thunk_patterns+48(%rip), %r14
    mov zdl_thunk_patterns+56(%rip), %r15
    movdqu zdl_thunk_patterns+64(%rip), %xmm6
    movdqu zdl_thunk_patterns+80(%rip), %xmm7
    movdqu zdl_thunk_patterns+96(%rip), %xmm8
    movdqu zdl_thunk_patterns+112(%rip), %xmm9
    movdqu zdl_thunk_patterns+128(%rip), %xmm10
    movdqu zdl_thunk_patterns+144(%rip), %xmm11
    movdqu zdl_thunk_patterns+160(%rip), %xmm12
    movdqu zdl_thunk_patterns+176(%rip), %xmm13
    movdqu zdl_thunk_patterns+192(%rip), %xmm14
    movdqu zdl_thunk_patterns+208(%rip), %xmm15
    call *%rax
    mov 48(%rsp), %rax
    mov %rbx, 0(%rax)
    mov %rbp, 8(%rax)
    mov %rdi, 16(%rax)
    mov %rsi, 24(%rax)
    mov %r12, 32(%rax)
    mov %r13, 40(%rax)
    mov %r14, 48(%rax)
    mov %r15, 56(%rax)
    movdqu %xmm6, 64(%rax)
    movdqu %xmm7, 80(%rax)
    movdqu %xmm8, 96(%rax)
    movdqu %xmm9, 112(%rax)
    movdqu %xmm10, 128(%rax)
    movdqu %xmm11, 144(%rax)
    movdqu %xmm12, 160(%rax)
    movdqu %xmm13, 176(%rax)
    movdqu %xmm14, 192(%rax)
    movdqu %xmm15, 208(%rax)
    mov %rsp, 224(%rax)
    mov 56(%rsp), %rcx
    mov %rcx, 232(%rax)
    add $64, %rsp
    movdqu 0(%rsp), %xmm6
    movdqu 16(%rsp), %xmm7
    movdqu 32(%rsp), %xmm8
    movdqu 48(%rsp), %xmm9
    movdqu 64(%rsp), %xmm10
    movdqu 80(%rsp), %xmm11
    movdqu 96(%rsp), %xmm12
    movdqu 112(%rsp), %xmm13
    movdqu 128(%rsp), %xmm14
    movdqu 144(%rsp), %xmm15
    add $168, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rsi
    pop %rdi
    pop %rbx
    pop %rbp
    ret
    .bss
    .p2align 4
    .globl zdl_thunk_patterns
zdl_thunk_patterns: .zero 224
    .text
)");

namespace zdl {
namespace {
const char *const names[] = {"rbx", "rbp", "rdi", "rsi", "r12", "r13", "r14", "r15",
                             "xmm6 (low)", "xmm6 (high)", "xmm7 (low)", "xmm7 (high)",
                             "xmm8 (low)", "xmm8 (high)", "xmm9 (low)", "xmm9 (high)",
                             "xmm10 (low)", "xmm10 (high)", "xmm11 (low)", "xmm11 (high)",
                             "xmm12 (low)", "xmm12 (high)", "xmm13 (low)", "xmm13 (high)",
                             "xmm14 (low)", "xmm14 (high)", "xmm15 (low)", "xmm15 (high)"};
const ThunkLayout layout{names, 28, 28, 29};
}  // namespace
}  // namespace zdl
extern "C" uint64_t zdl_thunk_patterns[28];
#  else
// rdi callback, rsi args, rdx result, rcx record. The record: rbx, rbp,
// r12 to r15, rsp after the call, rsp before.
__asm__(R"(
    .text
    .globl zdl_thunk_call
    .type zdl_thunk_call, @function
zdl_thunk_call:
    push %rbp
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    sub $24, %rsp
    mov %rcx, 0(%rsp)
    mov %rsp, 8(%rsp)
    mov %rdi, %rax
    mov %rsi, %rcx
    mov %rdx, %r9
    xor %edi, %edi
    xor %esi, %esi
    xor %edx, %edx
    xor %r8d, %r8d
    mov zdl_thunk_patterns+0(%rip), %rbx
    mov zdl_thunk_patterns+8(%rip), %rbp
    mov zdl_thunk_patterns+16(%rip), %r12
    mov zdl_thunk_patterns+24(%rip), %r13
    mov zdl_thunk_patterns+32(%rip), %r14
    mov zdl_thunk_patterns+40(%rip), %r15
    call *%rax
    mov 0(%rsp), %rax
    mov %rbx, 0(%rax)
    mov %rbp, 8(%rax)
    mov %r12, 16(%rax)
    mov %r13, 24(%rax)
    mov %r14, 32(%rax)
    mov %r15, 40(%rax)
    mov %rsp, 48(%rax)
    mov 8(%rsp), %rcx
    mov %rcx, 56(%rax)
    add $24, %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    pop %rbp
    ret
    .size zdl_thunk_call, .-zdl_thunk_call
    .bss
    .p2align 4
    .globl zdl_thunk_patterns
    .hidden zdl_thunk_patterns
zdl_thunk_patterns: .zero 48
    .text
)");

namespace zdl {
namespace {
const char *const names[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
const ThunkLayout layout{names, 6, 6, 7};
}  // namespace
}  // namespace zdl
extern "C" uint64_t zdl_thunk_patterns[6];
#  endif

namespace zdl {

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
