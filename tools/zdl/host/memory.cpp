#include "host/memory.hpp"

#include <cstring>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <sys/syscall.h>
#  include <sys/uio.h>
#  include <unistd.h>
#endif

namespace zdl {

#if defined(_WIN32)

bool safeRead(const void *address, void *out, std::size_t size) {
    if (size == 0) return true;
    if (address == nullptr) return false;
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), address, out, size, &got) && got == size;
}

#else

namespace detail {

bool readByProcessCopy(const void *address, void *out, std::size_t size, int &error) {
    error = 0;
    iovec local{out, size};
    iovec remote{const_cast<void *>(address), size};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got < 0) {
        error = errno;
        return false;
    }
    // A range that runs into an unmapped page comes back short.
    return static_cast<std::size_t>(got) == size;
}

bool readThroughPipe(const void *address, void *out, std::size_t size) {
    // write() copies from our own address space and fails with EFAULT on an
    // unreadable byte; the pipe hands the bytes back. Chunks stay well below
    // the pipe's capacity so a write never blocks. The system call itself:
    // a sanitizer's wrapper of write() would check the source range and
    // report the bytes past an object that zdl reads on purpose.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    bool ok = true;
    auto *from = static_cast<const unsigned char *>(address);
    auto *to = static_cast<unsigned char *>(out);
    constexpr std::size_t chunk = 4096;
    for (std::size_t done = 0; ok && done < size;) {
        std::size_t n = size - done < chunk ? size - done : chunk;
        ssize_t w = syscall(SYS_write, fds[1], from + done, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t r = 0; r < w;) {
            ssize_t got = read(fds[0], to + done + r, static_cast<std::size_t>(w - r));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ok = false;
                break;
            }
            r += got;
        }
        done += static_cast<std::size_t>(w);
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

}  // namespace detail

bool safeRead(const void *address, void *out, std::size_t size) {
    if (size == 0) return true;
    if (address == nullptr) return false;
    // Checked once: some sandboxes refuse process_vm_readv even on the own
    // process, and then every read takes the pipe.
    static bool processCopyRefused = false;
    if (!processCopyRefused) {
        int error = 0;
        if (detail::readByProcessCopy(address, out, size, error)) return true;
        if (error != ENOSYS && error != EPERM) return false;
        processCopyRefused = true;
    }
    return detail::readThroughPipe(address, out, size);
}

#endif

TextStatus safeReadText(const char *address, std::size_t bound, std::string &out) {
    out.clear();
    if (address == nullptr) return TextStatus::unreadable;
    // Read up to each page end at a time: the NUL may sit just before an
    // unmapped page, and a read across the boundary would fail as a whole.
    // 4096 divides every page size, so no piece crosses a page.
    constexpr std::uintptr_t page = 4096;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    char block[page];
    while (out.size() <= bound) {
        std::size_t n = static_cast<std::size_t>(page - at % page);
        std::size_t left = bound + 1 - out.size();
        if (n > left) n = left;
        // Within one page a read either succeeds whole or fails whole.
        if (!safeRead(reinterpret_cast<const void *>(at), block, n)) return TextStatus::unreadable;
        const void *nul = std::memchr(block, '\0', n);
        if (nul != nullptr) {
            out.append(block, static_cast<std::size_t>(static_cast<const char *>(nul) - block));
            return TextStatus::ok;
        }
        out.append(block, n);
        at += n;
    }
    out.resize(bound);
    return TextStatus::unterminated;
}

}  // namespace zdl
