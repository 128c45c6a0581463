#include "host/pages.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace zdl {

namespace {
std::size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}
}  // namespace

GuardedBytes::GuardedBytes(std::size_t size) {
    page_ = pageSize();
    span_ = (size + page_ - 1) / page_ * page_;
    if (span_ == 0) span_ = page_;
#if defined(_WIN32)
    auto *base = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, span_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr) return;
    DWORD old;
    VirtualProtect(base + span_, page_, PAGE_NOACCESS, &old);
#else
    void *mapped = mmap(nullptr, span_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    auto *base = static_cast<unsigned char *>(mapped);
    mprotect(base + span_, page_, PROT_NONE);
#endif
    base_ = base;
    data_ = base + span_ - size;
}

GuardedBytes::~GuardedBytes() {
    if (!base_) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, span_ + page_);
#endif
}

void GuardedBytes::makeReadOnly() {
    if (!base_) return;
#if defined(_WIN32)
    DWORD old;
    VirtualProtect(base_, span_, PAGE_READONLY, &old);
#else
    mprotect(base_, span_, PROT_READ);
#endif
}

void GuardedBytes::makeWritable() {
    if (!base_) return;
#if defined(_WIN32)
    DWORD old;
    VirtualProtect(base_, span_, PAGE_READWRITE, &old);
#else
    mprotect(base_, span_, PROT_READ | PROT_WRITE);
#endif
}

}  // namespace zdl
