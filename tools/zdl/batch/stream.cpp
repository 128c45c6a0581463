// Batch mode: one call per line of a stream, computed block by block.
//
// The reader cuts the input into blocks of whole lines (about 128 KiB each,
// by StreamShape) and hands them to a few worker threads; each block's
// results go into its own buffer and are written in input order, in large
// writes. The routines are reentrant, so blocks may be computed at once.
//
// Memory is bounded by construction: a ring of blocks, each with room for
// the longest line and a fixed buffer of results. A block whose results
// fill that buffer stops; its results are written and it goes on from the
// line where it stopped. The ring holds two blocks per worker, fewer when
// that would take more than StreamShape::memory. So no mix of line lengths,
// --hex or thread count takes more than the ring.
//
// Results never wait for input: whenever a read would have to wait, the
// complete lines read so far are handed on and every result is written
// first. An error stops the stream after the results of the lines before it;
// an allocation that fails is such an error.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

// Worker threads where the C++ runtime has them: everywhere but a MinGW
// runtime built without POSIX threads, which lacks std::thread and computes
// on the reading thread.
#if !defined(_WIN32) || defined(_GLIBCXX_HAS_GTHREADS)
#  define ZDL_WORKER_THREADS 1
#  include <chrono>
#  include <condition_variable>
#  include <deque>
#  include <mutex>
#  include <thread>
#endif

#include "batch/stream.hpp"
#include "exit_status.hpp"
#include "host/fpstate.hpp"
#include "text/io.hpp"
#include "batch/lines.hpp"
#include "text/numbers.hpp"

namespace zdl {

namespace {

// Standard input, or any file descriptor.
class FileInput final : public Input {
public:
    explicit FileInput(int fd) : fd_(fd) {}
    long read(char *buffer, std::size_t size, int &error) override { return readSome(fd_, buffer, size, error); }
    bool ready() override { return inputReady(fd_); }

private:
    const int fd_;
};

// Standard output, or any file descriptor.
class FileOutput final : public Output {
public:
    explicit FileOutput(int fd) : fd_(fd) {}
    int write(const char *data, std::size_t size) override { return writeAll(fd_, data, size); }

private:
    const int fd_;
};

struct Block {
    std::unique_ptr<char[]> in;  // room for the longest line and its newline, allocated on first use
    std::size_t size = 0;
    std::size_t start = 0;  // where computing begins: past the lines whose results are written
    std::unique_ptr<char[]> out;  // `outCapacity` bytes of results, allocated on first use
    std::size_t outCapacity = 0;
    std::size_t outSize = 0;
    unsigned long long lines = 0;  // lines computed
    bool more = false;             // the results filled `out`: lines from `start` remain
    bool failed = false;           // the line after them is bad
    bool outOfMemory = false;      // ... or could not be computed for want of memory
    std::string problem;
    bool done = true;  // under the workers' lock while a worker has it
    bool skipMark = false;  // the stream's first block: a byte-order mark is skipped
    const Function *function = nullptr;  // what the lines call, set on submit
    bool hex = false;
    const CallSettings *settings = nullptr;
    std::optional<Caller> caller;  // made on the block's first use, for every block after it
};

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

void computeBlock(Block &b) {
    const Function &f = *b.function;
    b.lines = 0;
    b.outSize = 0;
    b.more = false;
    b.failed = false;
    b.outOfMemory = false;
    if (!b.caller) b.caller.emplace(f, b.settings);
    if (!b.out) b.out.reset(new char[b.outCapacity]);
    Caller &caller = *b.caller;
    double *values = caller.values();
    const std::size_t count = f.descriptor.argumentCount;
    const char *begin = b.in.get();
    const char *p = begin + b.start;
    const char *end = begin + b.size;
    if (b.skipMark && b.start == 0 && b.size >= 3 && std::memcmp(p, byteOrderMark, 3) == 0) p += 3;
    char *o = b.out.get();
    char *const oEnd = o + b.outCapacity;
    while (p != end) {
        if (static_cast<std::size_t>(oEnd - o) < maxNumberText + 1) {
            b.start = static_cast<std::size_t>(p - begin);
            b.more = true;
            break;
        }
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *stop = newline ? newline : end;  // the last line may lack its newline
        if (count > 0 && isBlankLine(p, stop)) {
            *o++ = '\n';  // an empty result keeps output lines matching input lines
        } else {
            if (!parseLineFast(p, stop, values, count) && !parseLine(f, p, stop, values, b.problem)) {
                b.failed = true;
                break;
            }
            std::uint64_t value;
            if (!caller.call(value, b.problem)) {
                b.problem = faultMessage(f, std::string_view(p, static_cast<std::size_t>(stop - p)), b.problem);
                b.failed = true;
                break;
            }
            o = formatBits(o, value, b.hex);
            *o++ = '\n';
        }
        ++b.lines;
        p = newline ? newline + 1 : end;
    }
    b.outSize = static_cast<std::size_t>(o - b.out.get());
}

// Never throws: a worker thread has nowhere to throw to.
void evaluateBlock(Block &b) noexcept {
    try {
        computeBlock(b);
    } catch (const std::bad_alloc &) {
        b.more = false;
        b.failed = true;
        b.outOfMemory = true;
    }
}

// Worker threads: `threads` (at most maxThreads), or with 0 one per
// processor, at most defaultMaxThreads; none when that is 1 (compute on the
// reading thread).
unsigned workerCount(unsigned threads) {
#if defined(ZDL_WORKER_THREADS)
    unsigned n = threads > maxThreads ? maxThreads : threads;
    if (n == 0) {
        n = std::thread::hardware_concurrency();
        if (n > defaultMaxThreads) n = defaultMaxThreads;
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
    // As many of `count` threads as the system gives; none is no error, the
    // reading thread computes then.
    explicit WorkerPool(unsigned count) {
        try {
            threads_.reserve(count);
            for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::exception &) {
        }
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
            evaluateBlock(b);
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
    // Waits until `b` is done or a millisecond has passed.
    void waitBriefly(Block &b) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait_for(lock, std::chrono::milliseconds(1), [&] { return b.done; });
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
            evaluateBlock(*b);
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
    void submit(Block &b) { evaluateBlock(b); }
    bool done(Block &) { return true; }
    void wait(Block &) {}
    void waitBriefly(Block &) {}
};

#endif

void WorkerPoolDeleter::operator()(WorkerPool *pool) const { delete pool; }

WorkerPoolPtr makeWorkerPool(unsigned threads) { return WorkerPoolPtr(new WorkerPool(workerCount(threads))); }

namespace {

// Blocks in the ring: two per worker (one being computed while the writer
// takes the other's results), two with none, and no more than `memory`
// holds, each block with its input, its results and its call's arguments.
std::size_t ringSize(unsigned workers, std::size_t lineRoom, std::size_t results, const Function &f,
                     std::size_t memory) {
    const std::size_t arguments = (std::size_t(f.descriptor.argumentCount) + 1) * (sizeof(double) + sizeof(double *));
    const std::size_t perBlock = lineRoom + results + arguments + sizeof(Block);
    const std::size_t wanted = workers ? 2 * std::size_t(workers) : 2;
    const std::size_t fits = memory / perBlock;
    return std::max<std::size_t>(2, std::min(wanted, fits));
}

class Stream {
public:
    Stream(const Function &f, bool hex, Output &out, const StreamShape &shape)
        : block_(std::max<std::size_t>(shape.block, 1)), lineRoom_(std::max(shape.maxLine, block_) + 1),
          results_(std::max(shape.results, maxNumberText + 1)),
          own_(shape.pool ? nullptr : makeWorkerPool(shape.threads)),
          workers_(shape.pool ? *shape.pool : *own_),
          ring_(ringSize(workers_.count(), lineRoom_, results_, f, shape.memory)), function_(f), hex_(hex),
          settings_(shape.settings), out_(out) {}
    // Blocks still with the workers (after an error) are theirs until done.
    ~Stream() {
        for (Block &b : ring_) workers_.wait(b);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    Outcome run(Input &in) {
        try {
            return read(in);
        } catch (const std::bad_alloc &) {
            // What the blocks before hold is written; the message needs no
            // memory of its own.
            if (problem_.status == 0 && writeAllBlocks()) problem_ = {exitError, outOfMemory};
            return problem_;
        }
    }

private:
    static constexpr const char outOfMemory[] = "out of memory";

    Outcome read(Input &in) {
        Block *current = &slot(0);
        for (;;) {
            if (!writeFinished()) return problem_;
            if (!in.ready()) {
                // Hand on what is complete and write results as they come,
                // until the input is there again or nothing is left to
                // write: slow input gets its results at once, and a pipe
                // that is a moment behind keeps every worker busy.
                if (!handOn(current)) return problem_;
                while (written_ < submitted_ && !in.ready()) {
                    workers_.waitBriefly(ring_[written_ % ring_.size()]);
                    if (!writeFinished()) return problem_;
                }
            }
            std::size_t room = (current->size < block_ ? block_ : lineRoom_) - current->size;
            int error = 0;
            long n = in.read(current->in.get() + current->size, room, error);
            if (n < 0) {
                if (!writeAllBlocks()) return problem_;
                return {exitError, "reading standard input: " + ioErrorText(error)};
            }
            if (n == 0) {
                if (current->size) submit(current);
                if (!writeAllBlocks()) return problem_;
                return {};
            }
            current->size += static_cast<std::size_t>(n);
            if (current->size >= block_ && !handOn(current)) return problem_;
            if (current->size == lineRoom_) {
                // A block that is all one line, and no end in sight.
                if (!writeAllBlocks()) return problem_;
                std::string m = "line " + std::to_string(linesWritten_ + 1) + ": longer than " +
                                std::to_string(lineRoom_ - 1) + " bytes";
                const char *text = current->in.get();
                if (innerCarriageReturn(text, text + current->size)) m += carriageReturnHint;
                return {exitError, m};
            }
        }
    }

    static bool innerCarriageReturn(const char *p, const char *end) {
        const void *cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
        return cr != nullptr && static_cast<const char *>(cr) + 1 != end;
    }

    Block &slot(unsigned long long index) {
        Block &b = ring_[index % ring_.size()];
        if (!b.in) {
            b.in.reset(new char[lineRoom_]);
            b.outCapacity = results_;
        }
        return b;
    }

    void submit(Block *b) {
        b->function = &function_;
        b->hex = hex_;
        b->settings = settings_;
        b->start = 0;
        b->skipMark = submitted_ == 0;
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
        for (;;) {
            workers_.wait(b);
            if (int error = out_.write(b.out.get(), b.outSize)) {
                problem_.status = exitError;
                problem_.brokenPipe = isBrokenPipe(error);
                if (!problem_.brokenPipe) problem_.message = "writing standard output: " + ioErrorText(error);
                return false;
            }
            if (b.failed) {
                problem_ = {exitError, "line " + std::to_string(linesWritten_ + b.lines + 1) + ": " +
                                   (b.outOfMemory ? std::string(outOfMemory) : b.problem)};
                return false;
            }
            linesWritten_ += b.lines;
            if (!b.more) break;
            workers_.submit(b);  // on from the line where its results filled up
        }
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
    const std::size_t lineRoom_;  // the longest line and its newline
    const std::size_t results_;
    WorkerPoolPtr own_;  // none when the caller lends a pool
    WorkerPool &workers_;
    std::vector<Block> ring_;
    const Function &function_;
    const bool hex_;
    const CallSettings *settings_;
    Output &out_;
    unsigned long long submitted_ = 0;
    unsigned long long written_ = 0;
    unsigned long long linesWritten_ = 0;
    Outcome problem_;
};

}  // namespace

Outcome evaluateStream(const Function &f, bool hex, Input &in, Output &out, const StreamShape &shape) {
    try {
        Stream stream(f, hex, out, shape);
        return stream.run(in);
    } catch (const std::bad_alloc &) {
        return {exitError, "out of memory"};
    }
}

Outcome evaluateStream(const Function &f, bool hex, int in, int out, unsigned threads,
                       const CallSettings *settings) {
    std::string problem;
    if (threads == 0 && !threadsFromEnvironment(threads, problem)) return {exitError, problem};
    FileInput input(in);
    FileOutput output(out);
    StreamShape shape;
    shape.threads = threads;
    shape.settings = settings;
    return evaluateStream(f, hex, input, output, shape);
}

}  // namespace zdl
