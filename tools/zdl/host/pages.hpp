// Memory laid out so that a step too far faults: `size` bytes that end
// exactly where a page without access begins, and can be made read-only.
#pragma once

#include <cstddef>

namespace zdl {

class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    bool ok() const { return base_ != nullptr; }
    // The first of the `size` bytes; data() + size is the guard page.
    unsigned char *data() const { return data_; }
    // The whole page(s) in front of the guard, `data()` at their end.
    unsigned char *pageStart() const { return base_; }
    std::size_t pageBytes() const { return span_; }
    // No more writes to the bytes (the guard stays without access).
    void makeReadOnly();
    // Writable again.
    void makeWritable();

private:
    unsigned char *base_ = nullptr;
    unsigned char *data_ = nullptr;
    std::size_t span_ = 0;
    std::size_t page_ = 0;
};

}  // namespace zdl
