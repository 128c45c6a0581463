// Batch mode: one call per line of a stream, computed block by block.
//
// The reader cuts the input into blocks of whole lines (about 256 KiB each,
// by StreamShape) and hands them to a few worker threads; each block's
// results go into its own buffer and are written in input order, in large
// writes. The routines are reentrant, so blocks may be computed at once. A
// bounded ring of blocks keeps memory constant however long the stream.
//
// Results never wait for input: whenever a read would have to wait, the
// complete lines read so far are handed on and every result is written
// first. An error stops the stream after the results of the lines before it.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// Worker threads where the C++ runtime has them: everywhere but a MinGW
// runtime built without POSIX threads, which lacks std::thread and computes
// on the reading thread.
#if !defined(_WIN32) || defined(_GLIBCXX_HAS_GTHREADS)
#  define ZDL_WORKER_THREADS 1
#  include <condition_variable>
#  include <deque>
#  include <mutex>
#  include <thread>
#endif

#include "evaluate.hpp"
#include "exit_status.hpp"
#include "host/fpstate.hpp"
#include "lines.hpp"
#include "numbers.hpp"

#if defined(_WIN32)
#  include <io.h>
#else
#  include <poll.h>
#  include <unistd.h>
#endif

namespace zdl {

namespace {

long readSome(int fd, char *buffer, std::size_t size) {
    for (;;) {
#if defined(_WIN32)
        long n = _read(fd, buffer, static_cast<unsigned>(size));
#else
        long n = static_cast<long>(read(fd, buffer, size));
#endif
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        long n = _write(fd, data, static_cast<unsigned>(size));
#else
        long n = static_cast<long>(write(fd, data, size));
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when a read would return at once, with data or at the end.
bool inputReady(int fd) {
#if defined(_WIN32)
    (void)fd;
    return false;  // unknown: treat every read as one that may wait
#else
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
#endif
}

// Standard input, or any file descriptor.
class FileInput final : public Input {
public:
    explicit FileInput(int fd) : fd_(fd) {}
    long read(char *buffer, std::size_t size) override { return readSome(fd_, buffer, size); }
    bool ready() override { return inputReady(fd_); }

private:
    const int fd_;
};

// Standard output, or any file descriptor.
class FileOutput final : public Output {
public:
    explicit FileOutput(int fd) : fd_(fd) {}
    bool write(const char *data, std::size_t size) override { return writeAll(fd_, data, size); }

private:
    const int fd_;
};

struct Block {
    std::unique_ptr<char[]> in;  // the longest line's bytes, allocated on first use
    std::size_t size = 0;
    std::unique_ptr<char[]> out;
    std::size_t outCapacity = 0;
    std::size_t outSize = 0;
    unsigned long long lines = 0;  // lines computed
    bool failed = false;           // the line after them is bad
    std::string problem;
    bool done = true;  // under the workers' lock while a worker has it
    const Function *function = nullptr;  // what the lines call, set on submit
    bool hex = false;
    std::optional<Caller> caller;  // made on the block's first use, for every block after it
};

void evaluateBlock(const Function &f, bool hex, Block &b) {
    if (!b.caller) b.caller.emplace(f);
    Caller &caller = *b.caller;
    double *values = caller.values();
    const std::size_t count = f.descriptor.argumentCount;
    b.lines = 0;
    b.outSize = 0;
    b.failed = false;
    const char *p = b.in.get();
    const char *end = p + b.size;
    while (p != end) {
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *stop = newline ? newline : end;  // the last line may lack its newline
        if (!parseLineFast(p, stop, values, count)) {
            if (!parseArguments(f, splitLine(p, stop), values, b.problem)) {
                b.failed = true;
                return;
            }
        }
        if (b.outCapacity - b.outSize < maxNumberText + 1) {
            // 64 KiB to start with, less for a small block.
            std::size_t capacity = std::max<std::size_t>(
                2 * b.outCapacity, std::min<std::size_t>(64 * 1024, 4 * b.size + maxNumberText + 1));
            std::unique_ptr<char[]> bigger(new char[capacity]);
            if (b.outSize) std::memcpy(bigger.get(), b.out.get(), b.outSize);
            b.out = std::move(bigger);
            b.outCapacity = capacity;
        }
        double value;
        if (!caller.call(value, b.problem)) {
            b.problem = faultMessage(f, std::string_view(p, static_cast<std::size_t>(stop - p)), b.problem);
            b.failed = true;
            return;
        }
        char *o = formatNumber(b.out.get() + b.outSize, value, hex);
        *o++ = '\n';
        b.outSize = static_cast<std::size_t>(o - b.out.get());
        ++b.lines;
        p = newline ? newline + 1 : end;
    }
}

// Worker threads: `threads` when set, else ZDL_THREADS when set, else one
// per processor, at most 8; none when that is 1 (compute on the reading
// thread).
unsigned workerCount(unsigned threads) {
#if defined(ZDL_WORKER_THREADS)
    unsigned n = threads > 64 ? 64 : threads;
    if (n == 0) {
        if (const char *set = std::getenv("ZDL_THREADS"); set && *set) {
            long wanted = std::strtol(set, nullptr, 10);
            n = wanted < 1 ? 1 : wanted > 64 ? 64 : static_cast<unsigned>(wanted);
        } else {
            n = std::thread::hardware_concurrency();
            if (n > 8) n = 8;
        }
    }
    return n <= 1 ? 0 : n;
#else
    (void)threads;
    return 0;
#endif
}

}  // namespace

#if defined(ZDL_WORKER_THREADS)

// Threads that compute blocks, of any stream; with none, blocks are computed
// on submit.
class WorkerPool {
public:
    explicit WorkerPool(unsigned count) {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    }
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread &t : threads_) t.join();
    }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    unsigned count() const { return static_cast<unsigned>(threads_.size()); }

    void submit(Block &b) {
        if (threads_.empty()) {
            evaluateBlock(*b.function, b.hex, b);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b.done = false;
            queue_.push_back(&b);
        }
        work_.notify_one();
    }
    bool done(Block &b) {
        std::lock_guard<std::mutex> lock(mutex_);
        return b.done;
    }
    void wait(Block &b) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return b.done; });
    }

private:
    void run() {
        useHostDefaults();
        for (;;) {
            Block *b;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                b = queue_.front();
                queue_.pop_front();
            }
            evaluateBlock(*b->function, b->hex, *b);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                b->done = true;
            }
            finished_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<Block *> queue_;
    bool stop_ = false;
};

#else

// Every block computed on the reading thread, as it is submitted.
class WorkerPool {
public:
    explicit WorkerPool(unsigned) {}
    unsigned count() const { return 0; }
    void submit(Block &b) { evaluateBlock(*b.function, b.hex, b); }
    bool done(Block &) { return true; }
    void wait(Block &) {}
};

#endif

void WorkerPoolDeleter::operator()(WorkerPool *pool) const { delete pool; }

WorkerPoolPtr makeWorkerPool(unsigned threads) { return WorkerPoolPtr(new WorkerPool(workerCount(threads))); }

namespace {

class Stream {
public:
    Stream(const Function &f, bool hex, Output &out, const StreamShape &shape)
        : block_(std::max<std::size_t>(shape.block, 1)), maxLine_(std::max(shape.maxLine, block_)),
          own_(shape.pool ? nullptr : makeWorkerPool(shape.threads)),
          workers_(shape.pool ? *shape.pool : *own_),
          ring_(workers_.count() ? 2 * workers_.count() : 2), function_(f), hex_(hex), out_(out) {}
    // Blocks still with the workers (after an error) are theirs until done.
    ~Stream() {
        for (Block &b : ring_) workers_.wait(b);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    Outcome run(Input &in) {
        Block *current = &slot(0);
        for (;;) {
            if (!writeFinished()) return problem_;
            if (!in.ready()) {
                if (!handOn(current) || !writeAllBlocks()) return problem_;
            }
            std::size_t room = (current->size < block_ ? block_ : maxLine_) - current->size;
            long n = in.read(current->in.get() + current->size, room);
            if (n < 0) {
                int error = errno;
                if (!writeAllBlocks()) return problem_;
                return {exitError, std::string("reading standard input: ") + std::strerror(error)};
            }
            if (n == 0) {
                if (current->size) submit(current);
                if (!writeAllBlocks()) return problem_;
                return {};
            }
            current->size += static_cast<std::size_t>(n);
            if (current->size >= block_ && !handOn(current)) return problem_;
            if (current->size == maxLine_) {
                // A block that is all one line, and no end in sight.
                if (!writeAllBlocks()) return problem_;
                return {exitError, "line " + std::to_string(linesWritten_ + 1) + ": longer than " +
                               std::to_string(maxLine_) + " bytes"};
            }
        }
    }

private:
    Block &slot(unsigned long long index) {
        Block &b = ring_[index % ring_.size()];
        if (!b.in) b.in.reset(new char[maxLine_]);
        return b;
    }

    void submit(Block *b) {
        b->function = &function_;
        b->hex = hex_;
        workers_.submit(*b);
        ++submitted_;
    }

    // Hands on the complete lines of `current` and carries the rest over to
    // the next block, which becomes `current`. Nothing happens without a
    // complete line.
    bool handOn(Block *&current) {
        char *begin = current->in.get();
        char *end = begin + current->size;
        char *last = end;
        while (last != begin && last[-1] != '\n') --last;
        if (last == begin) return true;
        while (submitted_ + 1 >= written_ + ring_.size())
            if (!writeOldest()) return false;
        Block &next = slot(submitted_ + 1);
        next.size = static_cast<std::size_t>(end - last);
        std::memcpy(next.in.get(), last, next.size);
        current->size = static_cast<std::size_t>(last - begin);
        submit(current);
        current = &next;
        return true;
    }

    bool writeOldest() {
        Block &b = ring_[written_ % ring_.size()];
        workers_.wait(b);
        if (!out_.write(b.out.get(), b.outSize)) {
            problem_ = {exitError, std::string("writing standard output: ") + std::strerror(errno)};
            return false;
        }
        if (b.failed) {
            problem_ = {exitError, "line " + std::to_string(linesWritten_ + b.lines + 1) + ": " + b.problem};
            return false;
        }
        linesWritten_ += b.lines;
        ++written_;
        return true;
    }

    bool writeFinished() {
        while (written_ < submitted_ && workers_.done(ring_[written_ % ring_.size()]))
            if (!writeOldest()) return false;
        return true;
    }

    bool writeAllBlocks() {
        while (written_ < submitted_)
            if (!writeOldest()) return false;
        return true;
    }

    const std::size_t block_;
    const std::size_t maxLine_;
    WorkerPoolPtr own_;  // none when the caller lends a pool
    WorkerPool &workers_;
    std::vector<Block> ring_;
    const Function &function_;
    const bool hex_;
    Output &out_;
    unsigned long long submitted_ = 0;
    unsigned long long written_ = 0;
    unsigned long long linesWritten_ = 0;
    Outcome problem_;
};

}  // namespace

Outcome evaluateStream(const Function &f, bool hex, Input &in, Output &out, const StreamShape &shape) {
    Stream stream(f, hex, out, shape);
    return stream.run(in);
}

Outcome evaluateStream(const Function &f, bool hex, int in, int out) {
    FileInput input(in);
    FileOutput output(out);
    return evaluateStream(f, hex, input, output);
}

}  // namespace zdl
