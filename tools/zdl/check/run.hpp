// zdl check and the probe of list and call, from the parent's side: the
// plug-in runs in the sandbox's child; a fault, a hang or an exit there
// fails the rule that was running, and check goes on with the next rule in a
// new child.
#pragma once

#include <string>

#include "check/registry.hpp"

namespace zdl {

// Every rule judged. False with `error` set when the library cannot be
// loaded at all (missing, not loadable, no entry function, its loader
// faulting): an error, not a finding.
bool runCheck(const std::string &path, double stepSeconds, Verdict &verdict, std::string &error);

// What list and call do before they load a plug-in themselves: the static
// rules and `executable`, judged in a child. False with `error` set when the
// child cannot load it, faults, hangs or exits, or the table breaks a rule.
bool probePlugin(const std::string &path, double stepSeconds, std::string &error);

}  // namespace zdl
