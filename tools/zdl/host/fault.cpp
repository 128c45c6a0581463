#include "host/fault.hpp"

#include <csetjmp>
#include <csignal>
#include <cstring>

#include "report/escape.hpp"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace zdl {

namespace {

// Where a faulting call goes back to, per thread. __builtin_setjmp saves only
// the frame and stack pointers and a label: cheap enough for every call. The
// sanitizers follow the C library's sigsetjmp and siglongjmp (their runtimes
// keep their own books of stacks and signal handlers), so their builds take
// those.
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) && !defined(_WIN32)
#  define ZDL_LIBRARY_JUMP 1
thread_local sigjmp_buf jumpBuffer;
#else
thread_local void *jumpBuffer[5];
#endif
thread_local volatile bool armed = false;
thread_local volatile unsigned long caught = 0;
#if defined(_WIN32) && defined(__i386__)
thread_local void *savedSehChain = nullptr;
#endif

[[noreturn]] void jumpBack() {
#if defined(ZDL_LIBRARY_JUMP)
    siglongjmp(jumpBuffer, 1);
#else
    __builtin_longjmp(jumpBuffer, 1);
#endif
}

#if defined(_WIN32)

void landing() {
#  if defined(__i386__)
    // The frames between here and the armed call are gone; so are any
    // handlers they registered.
    __asm__ volatile("movl %0, %%fs:0" : : "r"(savedSehChain));
#  endif
    jumpBack();
}

LONG WINAPI onException(EXCEPTION_POINTERS *e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    const bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                       code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
                       code == EXCEPTION_INT_OVERFLOW || code == EXCEPTION_IN_PAGE_ERROR ||
                       code == EXCEPTION_DATATYPE_MISALIGNMENT || code == EXCEPTION_FLT_DIVIDE_BY_ZERO ||
                       code == EXCEPTION_FLT_INVALID_OPERATION || code == EXCEPTION_FLT_OVERFLOW ||
                       code == EXCEPTION_FLT_UNDERFLOW || code == EXCEPTION_FLT_INEXACT_RESULT ||
                       code == EXCEPTION_FLT_STACK_CHECK || code == EXCEPTION_FLT_DENORMAL_OPERAND ||
                       code == EXCEPTION_BREAKPOINT;
    if (!armed || !fault) return EXCEPTION_CONTINUE_SEARCH;
    armed = false;
    caught = code;
    CONTEXT *c = e->ContextRecord;
#  if defined(__x86_64__)
    c->Rsp = ((c->Rsp - 256) & ~DWORD64(15)) - 8;
    c->Rip = reinterpret_cast<DWORD64>(&landing);
#  elif defined(__i386__)
    c->Esp = ((c->Esp - 256) & ~DWORD(15)) - 4;
    c->Eip = reinterpret_cast<DWORD>(&landing);
#  elif defined(__aarch64__)
    c->Sp = (c->Sp - 256) & ~DWORD64(15);
    c->Pc = reinterpret_cast<DWORD64>(&landing);
#  endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

#else

void onSignal(int signal, siginfo_t *, void *) {
    if (armed) {
        armed = false;
        caught = static_cast<unsigned long>(signal);
        jumpBack();
    }
    // Not in a callback: the fault is zdl's own, and ends it as usual.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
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
        // as it was.
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(s, &a, nullptr);
#endif
        return true;
    }();
    (void)installed;
}

bool guardedCall(FunctionCallback callback, double *const *args, double &result, std::string &fault) {
#if defined(ZDL_LIBRARY_JUMP)
    if (sigsetjmp(jumpBuffer, 0) != 0) {
#else
    if (__builtin_setjmp(jumpBuffer) != 0) {
#endif
#if defined(_WIN32)
        fault = exceptionText(caught);
#else
        fault = signalText(static_cast<int>(caught));
#endif
        return false;
    }
#if defined(_WIN32) && defined(__i386__)
    __asm__ volatile("movl %%fs:0, %0" : "=r"(savedSehChain));
#endif
    armed = true;
    double value = 0;
    callback(0, 0, 0, args, 0, &value);
    armed = false;
    // Copied as bytes: on the x87 a load and store of a signalling NaN
    // would make it quiet.
    std::memcpy(&result, &value, sizeof result);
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
    }
    return "exception " + hexNumber(code) + (*name ? std::string(" (") + name + ")" : "");
}

}  // namespace zdl
