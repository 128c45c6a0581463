// zdl's exit statuses, the same for every command.
#pragma once

namespace zdl {

inline constexpr int exitOk = 0;          // done; for check: every rule holds
inline constexpr int exitRuleBroken = 1;  // check: a rule is broken
inline constexpr int exitError = 2;       // an error, with its message on standard error

}  // namespace zdl
