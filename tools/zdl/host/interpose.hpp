// Counting what a plug-in calls while it runs: on Linux the plug-in's own
// GOT slots (JUMP_SLOT and GLOB_DAT relocations) of the functions that
// allocate, start a thread, open a file or load a library are pointed at
// counting stubs, which record the call against the plug-in function running
// on that thread and forward to the function the slot held. Elsewhere, and in
// the sanitizers' builds (whose interceptors stand where the real functions
// would), nothing is interposed.
#pragma once

#include <string>
#include <vector>

namespace zdl::interpose {

// True where install() can work.
bool available();

// The names interposed: allocation, threads, files, library loading; C++
// operator new and delete by their mangled prefixes.
bool watched(const std::string &name);

// Patches the slots of the loaded object that holds `own` (an address in
// it, such as its entry function). `slots` receives how many were pointed
// at stubs. False, with the reason, when the image's dynamic section or
// relocations cannot be read or a slot cannot be written.
bool install(const void *own, int &slots, std::string &why);

// While one exists on a thread, calls through the patched slots on that
// thread count against `function` (it must outlive the Running).
class Running {
public:
    explicit Running(const char *function);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    const char *previous_;
};

struct Call {
    std::string function;  // the plug-in's function: "GetZDLFunctions", "KEX_Abs"
    std::string callee;    // "malloc"
    unsigned long count;
};
// Every call counted so far, in the order first seen.
std::vector<Call> calls();

}  // namespace zdl::interpose
