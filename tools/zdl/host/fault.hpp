// A fault inside a plug-in's callback, caught in zdl's own process: call
// runs callbacks itself, for speed, after the sandbox found the table sound,
// and a callback that still faults (a bad pointer followed only for some
// arguments) is reported, not a bare signal.
//
// Each thread arms its own catch around a call. On Linux a signal handler
// for SIGSEGV, SIGBUS, SIGILL and SIGFPE jumps back out of the callback; on
// Windows a vectored exception handler sends the thread to a landing that
// does the same. A fault while no call is armed takes its usual course.
#pragma once

#include <string>

#include "zdl.h"

namespace zdl {

// Installs the handlers, once per process; harmless to call again.
void catchCallbackFaults();

// Calls `callback` as the host does; false when it faulted, with what
// ended it in `fault` ("signal 11 (SIGSEGV)", "exception 0xc0000005 (access
// violation)").
bool guardedCall(FunctionCallback callback, double *const *args, double &result, std::string &fault);

// "signal 11 (SIGSEGV)" for a signal number (Linux).
std::string signalText(int signal);
// "exception 0xc0000005 (access violation)" for an exception code (Windows).
std::string exceptionText(unsigned long code);

}  // namespace zdl
