#include "host/fault.hpp"

#include <csetjmp>
#include <csignal>
#include <cstring>

#include "report/escape.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <ucontext.h>
#endif

namespace zdl {

namespace {

// What a thread's armed call needs, in one thread-local record: MinGW
// reaches each thread_local through a function call, so one is cheaper than
// several. The jump buffer is where a faulting call goes back to.
// __builtin_setjmp saves only the frame and stack pointers and a label:
// cheap enough for every call. The sanitizers follow the C library's
// sigsetjmp and siglongjmp (their runtimes keep their own books of stacks
// and signal handlers), so their builds take those.
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) && !defined(_WIN32)
#  define ZDL_LIBRARY_JUMP 1
#endif
struct CallState {
#if defined(ZDL_LIBRARY_JUMP)
    sigjmp_buf jumpBuffer;
#else
    void *jumpBuffer[5];
#endif
    volatile bool armed = false;
    volatile unsigned long caught = 0;  // the signal or exception code
    volatile int caughtCode = 0;        // Linux: the signal's si_code
    volatile bool caughtOverflow = false;  // Linux: a SIGSEGV at the stack pointer
    // The stack pointer just before the armed call: the callback's frames
    // are all below it.
    volatile std::uintptr_t armedStack = 0;
    // The control state the thread goes back to, faulted or not.
    const FpControl *ownControl = nullptr;
    bool prepared = false;
#if defined(_WIN32) && defined(__i386__)
    void *savedSehChain = nullptr;
#endif
};
thread_local CallState state;

[[noreturn]] void jumpBack(CallState &s) {
#if defined(ZDL_LIBRARY_JUMP)
    siglongjmp(s.jumpBuffer, 1);
#else
    __builtin_longjmp(s.jumpBuffer, 1);
#endif
}

inline std::uintptr_t stackPointer() {
    std::uintptr_t sp = 0;
#if defined(__x86_64__)
    __asm__ volatile("movq %%rsp, %0" : "=r"(sp));
#elif defined(__i386__)
    __asm__ volatile("movl %%esp, %0" : "=r"(sp));
#elif defined(__aarch64__)
    __asm__ volatile("mov %0, sp" : "=r"(sp));
#else
    sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
    return sp;
}

#if defined(_WIN32)

// Room the system keeps on each calling thread for handling its stack
// overflow: the vectored handler runs there.
constexpr ULONG overflowRoom = 64 * 1024;

void prepareThread(CallState &s) {
    s.prepared = true;
    ULONG room = overflowRoom;
    SetThreadStackGuarantee(&room);
}

void landing() {
    CallState &s = state;
#  if defined(__i386__)
    // The frames between here and the armed call are gone; so are any
    // handlers they registered.
    __asm__ volatile("movl %0, %%fs:0" : : "r"(s.savedSehChain));
#  endif
    // The trap's state (exceptions unmasked, one pending) goes before any
    // arithmetic of zdl's.
    restoreFpControl(*s.ownControl);
    jumpBack(s);
}

bool isFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: case EXCEPTION_ILLEGAL_INSTRUCTION: case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO: case EXCEPTION_INT_OVERFLOW: case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT: case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION: case EXCEPTION_FLT_OVERFLOW: case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT: case EXCEPTION_FLT_STACK_CHECK: case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_BREAKPOINT: case EXCEPTION_STACK_OVERFLOW:
    case 0xC00002B4:  // STATUS_FLOAT_MULTIPLE_FAULTS: an SSE exception
    case 0xC00002B5:  // STATUS_FLOAT_MULTIPLE_TRAPS
        return true;
    }
    return false;
}

LONG WINAPI onException(EXCEPTION_POINTERS *e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    CallState &s = state;
    if (!s.armed || !isFault(code)) return EXCEPTION_CONTINUE_SEARCH;
    s.armed = false;
    s.caught = code;
    const std::uintptr_t armedStack = s.armedStack;
    // The landing runs where the callback's frames began, not where it
    // faulted: after a stack overflow there is no room left down there.
    CONTEXT *c = e->ContextRecord;
#  if defined(__x86_64__)
    c->Rsp = ((armedStack - 256) & ~DWORD64(15)) - 8;
    c->Rip = reinterpret_cast<DWORD64>(&landing);
#  elif defined(__i386__)
    c->Esp = ((armedStack - 256) & ~DWORD(15)) - 4;
    c->Eip = reinterpret_cast<DWORD>(&landing);
#  elif defined(__aarch64__)
    c->Sp = (armedStack - 256) & ~DWORD64(15);
    c->Pc = reinterpret_cast<DWORD64>(&landing);
#  endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

#else

// Each calling thread's alternate signal stack, where the handler runs when
// the thread's own stack is used up. A thread that has one already (the
// sanitizers give every thread theirs) keeps it.
struct AltStack {
    static constexpr std::size_t size = 64 * 1024;
    void *base = nullptr;
    ~AltStack() {
        if (base == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, size);
    }
};
thread_local AltStack altStack;

void prepareThread(CallState &call) {
    call.prepared = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size != 0) return;
    void *base = mmap(nullptr, AltStack::size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    stack_t s{};
    s.ss_sp = base;
    s.ss_size = AltStack::size;
    if (sigaltstack(&s, nullptr) != 0) {
        munmap(base, AltStack::size);
        return;
    }
    altStack.base = base;
}

// A SIGSEGV at or just below the interrupted stack pointer, under where the
// call began: the callback ran out of stack.
bool atStackPointer(const siginfo_t *info, void *context, std::uintptr_t armedStack) {
    if (info == nullptr || context == nullptr) return false;
    const auto *uc = static_cast<const ucontext_t *>(context);
#  if defined(__x86_64__)
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#  elif defined(__i386__)
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#  elif defined(__aarch64__)
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#  else
    return false;
#  endif
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return address < armedStack && address + 65536 >= sp;
}

void onSignal(int signal, siginfo_t *info, void *context) {
    CallState &s = state;
    if (s.armed) {
        s.armed = false;
        s.caught = static_cast<unsigned long>(signal);
        s.caughtCode = info ? info->si_code : 0;
        s.caughtOverflow = signal == SIGSEGV && atStackPointer(info, context, s.armedStack);
        jumpBack(s);
    }
    // Not in a callback: the fault is zdl's own, and ends it as usual.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// What SIGFPE's code says happened.
const char *trapText(int code) {
    switch (code) {
    case FPE_FLTINV: return ", a floating-point trap (invalid operation)";
    case FPE_FLTDIV: return ", a floating-point trap (division by zero)";
    case FPE_FLTOVF: return ", a floating-point trap (overflow)";
    case FPE_FLTUND: return ", a floating-point trap (underflow)";
    case FPE_FLTRES: return ", a floating-point trap (inexact result)";
    case FPE_FLTSUB: return ", a floating-point trap (subscript out of range)";
    case FPE_INTDIV: return ", an integer division by zero";
    case FPE_INTOVF: return ", an integer overflow";
    }
    return "";
}

#endif

}  // namespace

void catchCallbackFaults() {
    static const bool installed = [] {
#if defined(_WIN32)
        AddVectoredExceptionHandler(1, onException);
#else
        struct sigaction a {};
        a.sa_sigaction = onSignal;
        // Not blocked while handled, so that the jump back leaves the mask
        // as it was; on the thread's alternate stack, so that an overflow
        // of its own is handled too.
        a.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&a.sa_mask);
        for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(s, &a, nullptr);
#endif
        return true;
    }();
    (void)installed;
}

bool guardedCall(FunctionCallback callback, double *const *args, const CallControl &control,
                 std::uint64_t &resultBits, std::string &fault) {
    CallState &s = state;
    if (!s.prepared) prepareThread(s);
    s.ownControl = &control.own;
    // The 8 bytes the callback writes, read back as bytes.
    alignas(double) unsigned char out[sizeof(double)] = {};
#if defined(ZDL_LIBRARY_JUMP)
    if (sigsetjmp(s.jumpBuffer, 0) != 0) {
#else
    if (__builtin_setjmp(s.jumpBuffer) != 0) {
#endif
        CallState &t = state;
        restoreFpControl(*t.ownControl);
#if defined(_WIN32)
        fault = exceptionText(t.caught);
#else
        fault = signalText(static_cast<int>(t.caught));
        if (t.caught == SIGFPE) fault += trapText(t.caughtCode);
        if (t.caughtOverflow) fault += ", a stack overflow";
#endif
        return false;
    }
#if defined(_WIN32) && defined(__i386__)
    __asm__ volatile("movl %%fs:0, %0" : "=r"(s.savedSehChain));
#endif
    s.armedStack = stackPointer();
    loadFpControl(control.call);
    s.armed = true;
    callback(0, 0, 0, args, 0, reinterpret_cast<double *>(out));
    // Still armed: nothing the callback left pending can fire in zdl.
    restoreFpControl(control.own);
    s.armed = false;
    std::memcpy(&resultBits, out, sizeof resultBits);
    return true;
}

std::string signalText(int signal) {
    const char *name = "";
    switch (signal) {
    case SIGSEGV: name = "SIGSEGV"; break;
    case SIGILL: name = "SIGILL"; break;
    case SIGFPE: name = "SIGFPE"; break;
    case SIGABRT: name = "SIGABRT"; break;
    case SIGTERM: name = "SIGTERM"; break;
#if !defined(_WIN32)
    case SIGBUS: name = "SIGBUS"; break;
    case SIGTRAP: name = "SIGTRAP"; break;
    case SIGKILL: name = "SIGKILL"; break;
    case SIGSYS: name = "SIGSYS"; break;
    case SIGPIPE: name = "SIGPIPE"; break;
#endif
    }
    return "signal " + std::to_string(signal) + (*name ? std::string(" (") + name + ")" : "");
}

std::string exceptionText(unsigned long code) {
    const char *name = "";
    switch (code) {
    case 0xC0000005: name = "access violation"; break;
    case 0xC000001D: name = "illegal instruction"; break;
    case 0xC0000096: name = "privileged instruction"; break;
    case 0xC0000094: name = "integer division by zero"; break;
    case 0xC0000095: name = "integer overflow"; break;
    case 0xC00000FD: name = "stack overflow"; break;
    case 0xC0000409: name = "stack buffer overrun"; break;
    case 0x80000003: name = "breakpoint"; break;
    case 0xC000008E: name = "floating-point division by zero"; break;
    case 0xC0000090: name = "floating-point invalid operation"; break;
    case 0xC0000006: name = "in-page error"; break;
    case 0x80000002: name = "misaligned data"; break;
    case 0xC000008D: name = "floating-point denormal operand"; break;
    case 0xC000008F: name = "floating-point inexact result"; break;
    case 0xC0000091: name = "floating-point overflow"; break;
    case 0xC0000092: name = "floating-point stack check"; break;
    case 0xC0000093: name = "floating-point underflow"; break;
    case 0xC00002B4: name = "floating-point multiple faults"; break;
    case 0xC00002B5: name = "floating-point multiple traps"; break;
    }
    return "exception " + hexNumber(code) + (*name ? std::string(" (") + name + ")" : "");
}

}  // namespace zdl
