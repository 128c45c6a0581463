// Batch mode: one call per line of a stream, computed on worker threads and
// written in input order (stream.cpp).
#pragma once

#include <cstddef>
#include <memory>

#include "batch/evaluate.hpp"
#include "host/fpstate.hpp"
#include "table/table.hpp"

namespace zdl {

// Memory batch mode's blocks may take, whatever the lines, --hex or the
// threads: input, results and arguments of every block together. With the
// program itself zdl stays below 64 MiB.
inline constexpr std::size_t blockMemory = 48u << 20;

// Where batch mode reads from: standard input in zdl, pieces of a buffer in
// the fuzzer.
class Input {
public:
    // Reads at most `size` bytes into `buffer`: how many, 0 at the end, or -1
    // with `error` set (errno, or a Windows system error code).
    virtual long read(char *buffer, std::size_t size, int &error) = 0;
    // True when a read would return at once, with data or at the end.
    virtual bool ready() = 0;

protected:
    ~Input() = default;
};

// Where batch mode writes: standard output in zdl, a string in the fuzzer.
class Output {
public:
    // Writes all `size` bytes of `data`: 0, or the system error code that
    // stopped it.
    virtual int write(const char *data, std::size_t size) = 0;

protected:
    ~Output() = default;
};

// Worker threads for batch mode, `threads` as in StreamShape. A stream
// starts its own unless StreamShape lends it these: a caller that runs many
// short streams (the input fuzzer) keeps one pool for all of them.
class WorkerPool;
struct WorkerPoolDeleter {
    void operator()(WorkerPool *pool) const;
};
using WorkerPoolPtr = std::unique_ptr<WorkerPool, WorkerPoolDeleter>;
WorkerPoolPtr makeWorkerPool(unsigned threads);

// How batch mode cuts its input and computes it. zdl uses the defaults; the
// input fuzzer makes everything small, so that a short text spans many
// blocks and a run costs no large buffers or threads.
struct StreamShape {
    std::size_t block = 128 * 1024;  // lines are handed on in blocks of about this many bytes
    std::size_t maxLine = zdl::maxLine;  // a longer line is an error; at least `block`
    // Results a block holds before they are written and the block goes on
    // computing; at least one result (maxNumberText + 1).
    std::size_t results = 512 * 1024;
    unsigned threads = 0;  // 0: one per processor (at most 8); 1: the reading thread; at most maxThreads
    WorkerPool *pool = nullptr;  // when set, its threads compute and `threads` is not read
    std::size_t memory = blockMemory;  // fewer blocks in flight where more would need more than this
    const CallSettings *settings = nullptr;  // the host's settings for each call; null: the defaults
};

// Reads calls from `in`, one per line, the arguments separated by white
// space or a comma, and writes one result per line to `out`. A byte-order
// mark at the start is skipped. A blank line gives an empty output line for a
// function of arguments (so that output lines keep matching input lines) and
// is a call for a function of none. Output goes out
// in large blocks, before each wait for more input and before an error is
// reported; the results of the lines before a bad line are all written.
// Blocks of lines are computed on a few threads (ZDL_THREADS sets how many).
Outcome evaluateStream(const Function &f, bool hex, Input &in, Output &out, const StreamShape &shape = {});
// The same, reading the file descriptor `in` and writing `out`, on `threads`
// as in StreamShape; 0 takes ZDL_THREADS when it is set.
Outcome evaluateStream(const Function &f, bool hex, int in, int out, unsigned threads = 0,
                       const CallSettings *settings = nullptr);

}  // namespace zdl
