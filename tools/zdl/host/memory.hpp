// Reading memory the plug-in points to without trusting the pointers.
//
// A plug-in hands the host raw addresses: table slots, records, strings and
// lists. A broken plug-in may hand back garbage, so every byte zdl reads
// through such a pointer goes through safeRead, which asks the kernel to copy
// it and reports an unmapped or unreadable address as a failure instead of
// faulting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zdl {

// Copies `size` bytes from `address` into `out`. False when any of them
// cannot be read; `out` then holds no meaningful data.
bool safeRead(const void *address, void *out, std::size_t size);

template <typename T>
bool safeReadValue(const void *address, T &out) {
    return safeRead(address, &out, sizeof(T));
}

enum class TextStatus { ok, unreadable, unterminated };

// Reads the NUL-terminated text at `address`, at most `bound` bytes before
// the NUL. `unreadable` when a byte before the NUL cannot be read (a null
// pointer included), `unterminated` when no NUL comes within the bound.
TextStatus safeReadText(const char *address, std::size_t bound, std::string &out);

namespace detail {
// The two ways of reading on Linux, exposed for the tests: the kernel's
// cross-process copy on the own process, and a pipe the bytes are written to
// (the fallback where a sandbox forbids the first).
bool readByProcessCopy(const void *address, void *out, std::size_t size, int &error);
bool readThroughPipe(const void *address, void *out, std::size_t size);
}  // namespace detail

}  // namespace zdl
