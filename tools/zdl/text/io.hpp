// Standard input and output as zdl uses them: every read and write retried
// on an interruption and waited out when the descriptor is non-blocking, and
// every failure kept as a system error code with its true message.
#pragma once

#include <cstddef>
#include <string>

namespace zdl {

// A system error: errno, or on Windows the code GetLastError() gave.
using IoError = int;

// Reads at most `size` bytes: how many, 0 at the end, or -1 with `error`
// set. A non-blocking descriptor with nothing to read is waited on.
long readSome(int fd, char *buffer, std::size_t size, IoError &error);

// True when a read of `fd` would return at once, with data or at the end:
// always for a file, for a pipe or terminal when it holds input.
bool inputReady(int fd);

// Writes all `size` bytes: 0, or the error that stopped it. A full pipe on a
// non-blocking descriptor is waited out.
IoError writeAll(int fd, const char *data, std::size_t size);

// The reader at the other end has gone (EPIPE; on Windows a closed pipe):
// zdl stops quietly, as Unix tools do.
bool isBrokenPipe(IoError error);

// "No space left on device", "Bad file descriptor": the system's message.
std::string ioErrorText(IoError error);

// Keeps descriptors 0, 1 and 2 taken: one that is closed when zdl starts is
// opened on the null device the wrong way round, so that its reads or writes
// fail with EBADF as a closed one does, and no file or pipe zdl opens later
// takes its number and receives standard output. Does nothing on Windows.
void holdStandardDescriptors();

// Ends zdl after a write into a closed pipe: by SIGPIPE where there are
// signals (exit status 141 in a shell), else with status 141. Nothing is
// printed.
[[noreturn]] void endOnBrokenPipe();

}  // namespace zdl
