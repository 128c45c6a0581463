// The assembly thunks of the registers rule, one file per platform: each
// calls a callback as the host does, after loading a known pattern into
// every register the callee must preserve, and records what it finds in
// them after the call, with the stack pointer before and after.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zdl.h"

namespace zdl {

struct ThunkLayout {
    const char *const *names;  // the preserved registers, as recorded
    std::size_t count;         // how many words they take, one per name
    std::size_t spAfter;       // word: the stack pointer after the call
    std::size_t spBefore;      // word: the stack pointer the call must return with
};

// Null when this platform has no thunk.
const ThunkLayout *thunkLayout();
// The pattern register word `i` holds during the call.
uint64_t thunkPattern(std::size_t i);
// Calls `callback(0, 0, 0, args, 0, result)` through the thunk; `record`
// has room for spBefore + 1 words. Not reentrant: one thread at a time.
void thunkCall(FunctionCallback callback, double *const *args, double *result, uintptr_t *record);

}  // namespace zdl
