// A fault inside a plug-in's callback, caught in zdl's own process: call
// runs callbacks itself, for speed, after the sandbox found the table sound,
// and a callback that still faults (a bad pointer followed only for some
// arguments) is reported, not a bare signal.
//
// Each thread arms its own catch around a call. On Linux a signal handler
// for SIGSEGV, SIGBUS, SIGILL and SIGFPE jumps back out of the callback; it
// runs on an alternate stack of the thread's own (sigaltstack), so a
// callback that overflows its stack is caught too. On Windows a vectored
// exception handler sends the thread to a landing that does the same; each
// calling thread first asks SetThreadStackGuarantee for room to handle a
// stack overflow in. A fault while no call is armed takes its usual course.
//
// A floating-point trap is such a fault: a callback that unmasks exceptions
// traps inside itself (SIGFPE, or a floating-point exception on Windows),
// and what it leaves unmasked or pending never reaches zdl, since every call
// ends with the control state put back (host/fpstate.hpp, CallControl).
//
// Use: catchCallbackFaults() once, a CallControl from callControl() for
// the settings, then guardedCall() for each call, on any thread (each
// thread prepares itself on its first call).
//
// After a stack overflow on Windows the thread's guard page is spent: a
// second overflow on the same thread ends the process. Callers report the
// first fault and stop.
#pragma once

#include <cstdint>
#include <string>

#include "host/fpstate.hpp"
#include "zdl.h"

namespace zdl {

// Installs the handlers, once per process; harmless to call again.
void catchCallbackFaults();

// Calls `callback` as the host does, under `control.call`, and leaves the
// thread under `control.own` whatever the callback did. `resultBits` are the
// 8 bytes the callback wrote, as written: never loaded as a double, so that
// a signalling NaN stays one on the x87. False when it faulted, with what
// ended it in `fault` ("signal 11 (SIGSEGV)", "signal 11 (SIGSEGV), a stack
// overflow", "exception 0xc0000005 (access violation)").
bool guardedCall(FunctionCallback callback, double *const *args, const CallControl &control,
                 std::uint64_t &resultBits, std::string &fault);

// "signal 11 (SIGSEGV)" for a signal number (Linux).
std::string signalText(int signal);
// "exception 0xc0000005 (access violation)" for an exception code (Windows).
std::string exceptionText(unsigned long code);

}  // namespace zdl
