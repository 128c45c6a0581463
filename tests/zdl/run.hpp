// Runs the built zdl executable and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace zdl::test {

struct Output {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    long peakKiB = 0;  // with Input::measurePeak, the most memory it held at once (resident set)
};

// Where standard output goes.
enum class Sink {
    file,        // a file, read back into Output::out
    full,        // /dev/full: every write fails for want of space
    closed,      // no descriptor 1 at all
    closedPipe,  // a pipe whose reading end is closed
};

struct Input {
    std::string text;            // standard input
    std::size_t chunk = 0;       // 0: from a file; else through a pipe, this many bytes a write
    std::string folder;          // the working folder, empty for the current one
    Sink sink = Sink::file;
    bool measurePeak = false;  // run it through zdl_peak, for Output::peakKiB
    bool defaultBrokenPipe = false;  // SIGPIPE at its default (ends zdl), not ignored as the tests do
};

Output zdl(const std::vector<std::string> &args, const Input &input = {});

// Paths of the things under test.
const std::string &zdlPath();
std::string fixture(const std::string &name);  // a test plug-in built beside the tests
std::string scratchFolder();                   // an empty folder of this test run

// zdl running with pipes on both ends, for a conversation line by line.
class Session {
public:
    // `nonBlocking`: both of zdl's standard streams in O_NONBLOCK mode.
    explicit Session(const std::vector<std::string> &args, bool nonBlocking = false);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void send(const std::string &text);
    // Reads standard output until it holds `bytes` bytes or `seconds` pass.
    std::string receive(std::size_t bytes, int seconds);
    // Closes standard input (once; send() after it sends nothing).
    void closeInput();
    // Closes standard input and returns the exit status.
    int finish();

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace zdl::test
