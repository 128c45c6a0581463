#include "run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace zdl::test {

namespace {

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::vector<char *> argvOf(const std::vector<std::string> &args, std::vector<std::string> &words) {
    words.assign(1, zdlPath());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

int statusOf(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

const int ignoreBrokenPipes = [] {
    // A zdl that stops reading early must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}();

}  // namespace

const std::string &zdlPath() {
    static const std::string path = [] {
        const char *env = std::getenv("ZDL_EXECUTABLE");
        return std::string(env && *env ? env : ZDL_EXECUTABLE_PATH);
    }();
    return path;
}

std::string fixture(const std::string &name) {
    return std::string(ZDL_FIXTURE_FOLDER) + "/" + name + ZDL_FIXTURE_SUFFIX;
}

std::string scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/zdl-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }();
    return folder;
}

Output zdl(const std::vector<std::string> &args, const Input &input) {
    (void)ignoreBrokenPipes;
    static int serial = 0;
    const std::string base = scratchFolder() + "/run" + std::to_string(serial++);
    const std::string outPath = base + ".out", errPath = base + ".err", inPath = base + ".in";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (input.chunk == 0) {
        spit(inPath, input.text);
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    } else {
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    int sinkFds[2] = {-1, -1};
    switch (input.sink) {
    case Sink::file:
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    case Sink::full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Sink::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Sink::closedPipe:
        // The reading end is gone before zdl starts.
        if (pipe(sinkFds) != 0) throw std::runtime_error("pipe failed");
        close(sinkFds[0]);
        posix_spawn_file_actions_adddup2(&actions, sinkFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, sinkFds[1]);
        break;
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!input.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, input.folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (input.defaultBrokenPipe) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &set);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<std::string> words;
    std::vector<char *> argv = argvOf(args, words);
    const std::string peakPath = base + ".peak";
    std::string peakProgram = ZDL_PEAK_PATH, peakFile = peakPath;
    if (input.measurePeak) {
        argv.insert(argv.begin(), peakFile.data());
        argv.insert(argv.begin(), peakProgram.data());
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + zdlPath() + ": " + std::strerror(rc));
    if (sinkFds[1] >= 0) close(sinkFds[1]);

    if (input.chunk != 0) {
        close(pipeFds[0]);
        const char *p = input.text.data();
        std::size_t left = input.text.size();
        while (left > 0) {
            std::size_t n = left < input.chunk ? left : input.chunk;
            ssize_t w = write(pipeFds[1], p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;  // zdl stopped reading
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        close(pipeFds[1]);
    }
    Output r;
    r.status = statusOf(pid);
    if (input.measurePeak) {
        r.peakKiB = std::atol(slurp(peakPath).c_str());
        unlink(peakPath.c_str());
    }
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    unlink(inPath.c_str());
    return r;
}

Session::Session(const std::vector<std::string> &args, bool nonBlocking) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    // zdl's ends only: each end of a pipe has flags of its own.
    if (nonBlocking)
        for (int fd : {toChild[0], fromChild[1]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> words;
    std::vector<char *> argv = argvOf(args, words);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start zdl");
    close(toChild[0]);
    close(fromChild[1]);
    pid_ = pid;
    in_ = toChild[1];
    out_ = fromChild[0];
}

Session::~Session() {
    if (pid_ > 0) finish();
    if (out_ >= 0) close(out_);
}

void Session::send(const std::string &text) {
    if (in_ < 0) return;
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t w = write(in_, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

std::string Session::receive(std::size_t bytes, int seconds) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.size() < bytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void Session::closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

int Session::finish() {
    closeInput();
    int status = statusOf(pid_);
    pid_ = -1;
    return status;
}

}  // namespace zdl::test
