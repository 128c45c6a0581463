// Counting what a plug-in calls while it runs. Every slot through which the
// plug-in's code reaches another library (on Linux its GOT: the JUMP_SLOT
// and GLOB_DAT relocations of undefined functions; on Windows its import
// address table) is pointed at a counting stub, unless the function is one
// known to need no allocation, file, process, thread or library work (the
// math library, memcpy and the like: allowed()). A stub records the call
// against the plug-in function running on that thread and jumps on to the
// function the slot held, every argument register and the stack as they
// came. In the sanitizers' builds (whose interceptors stand where the real
// functions would) nothing is interposed.
#pragma once

#include <string>
#include <vector>

namespace zdl::interpose {

// True where install() can work.
bool available();

// True for a function known to need no allocation, file, process, thread or
// library work: the math library, the floating-point environment, memory
// and string copies and comparisons, and the like. `name` is bare (no
// "library!", no "@version").
bool allowed(const std::string &name);

// Patches the slots of the loaded object that holds `own` (an address in
// it, such as its entry function; on Windows the module's handle). `slots`
// receives how many were pointed at stubs. False, with the reason, when the
// image's tables cannot be read or a slot cannot be written.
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
    std::string callee;    // "malloc", "KERNEL32.dll!HeapAlloc"
    unsigned long count;
};
// Every call counted so far, in the order first seen.
std::vector<Call> calls();

}  // namespace zdl::interpose
