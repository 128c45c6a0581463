#include "text/io.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#  include <io.h>
#  include <windows.h>
#else
#  include <csignal>
#  include <fcntl.h>
#  include <poll.h>
#  include <unistd.h>
#endif

namespace zdl {

#if defined(_WIN32)

namespace {
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
}  // namespace

long readSome(int fd, char *buffer, std::size_t size, IoError &error) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        error = ERROR_INVALID_HANDLE;
        return -1;
    }
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (ReadFile(h, buffer, want, &got, nullptr)) return static_cast<long>(got);
    DWORD code = GetLastError();
    // The writer of a pipe has closed it: the end of the input.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    if (code == ERROR_NO_DATA) {  // a pipe in no-wait mode, empty for now
        Sleep(1);
        return readSome(fd, buffer, size, error);
    }
    error = static_cast<IoError>(code);
    return -1;
}

bool inputReady(int fd) {
    HANDLE h = handleOf(fd);
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
        return true;  // a file never makes a read wait
    case FILE_TYPE_PIPE: {
        DWORD available = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
            return true;  // closed by its writer: the read returns the end at once
        return available > 0;
    }
    default:
        return false;  // a console: a read may wait for the user
    }
}

IoError writeAll(int fd, const char *data, std::size_t size) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    while (size > 0) {
        DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(h, data, want, &done, nullptr)) return static_cast<IoError>(GetLastError());
        if (done == 0) {
            Sleep(1);  // a pipe in no-wait mode that is full
            continue;
        }
        data += done;
        size -= done;
    }
    return 0;
}

// A closed pipe says ERROR_NO_DATA on Windows, ERROR_PIPE_NOT_CONNECTED or
// ERROR_BROKEN_PIPE under Wine.
bool isBrokenPipe(IoError error) {
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

std::string ioErrorText(IoError error) {
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&text), 0,
                             nullptr);
    std::string message = n ? std::string(text, n) : "system error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

void endOnBrokenPipe() { std::_Exit(141); }

void holdStandardDescriptors() {}

#else

namespace {
// Waits until `fd` is ready for `events`; a descriptor in non-blocking mode
// says EAGAIN instead of waiting itself.
void waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}
}  // namespace

long readSome(int fd, char *buffer, std::size_t size, IoError &error) {
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitFor(fd, POLLIN);
            continue;
        }
        error = errno;
        return -1;
    }
}

bool inputReady(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

IoError writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(fd, POLLOUT);
                continue;
            }
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

bool isBrokenPipe(IoError error) { return error == EPIPE; }

void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

std::string ioErrorText(IoError error) { return std::strerror(error); }

void endOnBrokenPipe() {
    // SIGPIPE was ignored when zdl started (a parent's setting), so the
    // write said EPIPE instead: end the way the signal would have.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(141);
}

#endif

}  // namespace zdl
