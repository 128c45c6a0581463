// The four functions GCC may call in any freestanding code, for block
// copies and clears it does not inline (arm64 calls memset to zero a large
// local array). The image links no C library, so it brings its own; they are
// hidden like everything but GetZDLFunctions. Built with
// -fno-tree-loop-distribute-patterns, so that these loops do not become
// calls to themselves.
#include <cstddef>

extern "C" {

void *memset(void *dest, int c, std::size_t n) {
    unsigned char *d = static_cast<unsigned char *>(dest);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(c);
    return dest;
}

void *memcpy(void *__restrict dest, const void *__restrict src, std::size_t n) {
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
    return dest;
}

void *memmove(void *dest, const void *src, std::size_t n) {
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    if (d < s)
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
    else
        for (std::size_t i = n; i > 0; --i) d[i - 1] = s[i - 1];
    return dest;
}

int memcmp(const void *a, const void *b, std::size_t n) {
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // extern "C"
