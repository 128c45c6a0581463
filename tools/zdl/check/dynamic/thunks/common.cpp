#include "check/dynamic/thunks/thunk.hpp"

namespace zdl {

uint64_t thunkPattern(std::size_t i) {
    // Different in every byte from its neighbours, and no valid pointer.
    const uint64_t p = 0x5a3c96e1a50f7800ull + 0x0101010101010101ull * (i + 1);
    return sizeof(uintptr_t) == 4 ? (p & 0xffffffffu) : p;
}

}  // namespace zdl

#if !defined(__x86_64__) && !defined(__i386__) && !defined(__aarch64__)
namespace zdl {
const ThunkLayout *thunkLayout() { return nullptr; }
void thunkCall(FunctionCallback, double *const *, double *, uintptr_t *) {}
}  // namespace zdl
#endif
