// The thunk for 32-bit x86, cdecl: the caller pops the arguments, so the
// stack pointer after the call must be the one before it, and ebx, esi, edi
// and ebp are preserved. A stdcall callback pops its own 24 bytes: the thunk
// finds its frame again by a marker above the arguments, either where it
// should be or 24 bytes lower, and records the stack pointer as it came back.
#if defined(__i386__)
#include "check/dynamic/thunks/thunk.hpp"

extern "C" void ZDL_CALL zdl_thunk_call(FunctionCallback, double *const *, double *, uintptr_t *);

#  if defined(_WIN32)
#    define ZDL_SYM(name) "_" #name
#  else
#    define ZDL_SYM(name) #name
#  endif

// Arguments (after the four pushes and the frame): callback 40(%esp), args
// 44, result 48, record 52. The frame: the marker, the record, esp before
// the call. The record: ebx, esi, edi, ebp, esp after the call, esp before.
// The patterns are thunkPattern(0..3).
__asm__(
    "    .text\n"
    "    .globl " ZDL_SYM(zdl_thunk_call) "\n"
    ZDL_SYM(zdl_thunk_call) ":\n"
    "    push %ebp\n"
    "    push %ebx\n"
    "    push %esi\n"
    "    push %edi\n"
    "    sub $20, %esp\n"
    "    movl $0x7a3c5e91, 0(%esp)\n"
    "    movl 52(%esp), %eax\n"
    "    movl %eax, 4(%esp)\n"
    "    movl 40(%esp), %eax\n"
    "    movl 44(%esp), %edx\n"
    "    movl 48(%esp), %ecx\n"
    "    push %ecx\n"
    "    push $0\n"
    "    push %edx\n"
    "    push $0\n"
    "    push $0\n"
    "    push $0\n"
    "    movl %esp, 32(%esp)\n"
    "    movl $0xa6107901, %ebx\n"
    "    movl $0xa7117a02, %esi\n"
    "    movl $0xa8127b03, %edi\n"
    "    movl $0xa9137c04, %ebp\n"
    "    call *%eax\n"
    "    movl %esp, %eax\n"
    "    cmpl $0x7a3c5e91, 24(%esp)\n"
    "    je 1f\n"
    "    cmpl $0x7a3c5e91, 0(%esp)\n"
    "    je 2f\n"
    "    ud2\n"
    "1:  addl $24, %esp\n"
    "2:  movl 4(%esp), %edx\n"
    "    movl %ebx, 0(%edx)\n"
    "    movl %esi, 4(%edx)\n"
    "    movl %edi, 8(%edx)\n"
    "    movl %ebp, 12(%edx)\n"
    "    movl %eax, 16(%edx)\n"
    "    movl 8(%esp), %ecx\n"
    "    movl %ecx, 20(%edx)\n"
    "    add $20, %esp\n"
    "    pop %edi\n"
    "    pop %esi\n"
    "    pop %ebx\n"
    "    pop %ebp\n"
    "    ret\n");

namespace zdl {
namespace {
const char *const names[] = {"ebx", "esi", "edi", "ebp"};
const ThunkLayout layout{names, 4, 4, 5};
}  // namespace

const ThunkLayout *thunkLayout() { return &layout; }

void thunkCall(FunctionCallback callback, double *const *args, double *result, uintptr_t *record) {
    zdl_thunk_call(callback, args, result, record);
}

}  // namespace zdl
#endif
