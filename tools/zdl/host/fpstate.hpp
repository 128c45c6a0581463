// The floating-point settings the host calls routines under.
#pragma once

namespace zdl {

// Puts this thread in the default state of a host thread: round to nearest,
// all exceptions masked and, on 32-bit Windows, x87 precision at 53 bits
// (MinGW's start-up code leaves it at 64).
void useHostDefaults();

}  // namespace zdl
