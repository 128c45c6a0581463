// The parent's side of the sandbox: start the child, read its records with a
// time limit per step, and tell how it ended.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/fault.hpp"
#include "report/escape.hpp"
#include "sandbox/sandbox.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <poll.h>
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace zdl {

namespace {

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// Takes the complete lines out of `buffer`; true once "done" came.
bool takeRecords(std::string &buffer, ChildReport &report) {
    bool done = false;
    std::size_t start = 0;
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::vector<std::string> f = fields(buffer.substr(start, nl - start));
        if (f[0] == "at" && f.size() == 3) {
            report.lastRule = std::atoi(f[1].c_str());
            report.lastContext = unescapeField(f[2]);
            report.sawAt = true;
        } else if (f[0] == "rule" && f.size() == 5) {
            RuleResult r;
            r.outcome = RuleOutcome(std::atoi(f[2].c_str()));
            r.failures = std::atoi(f[3].c_str());
            r.detail = unescapeField(f[4]);
            report.results.emplace_back(std::atoi(f[1].c_str()), std::move(r));
        } else if (f[0] == "error" && f.size() == 2) {
            report.errored = true;
            report.error = unescapeField(f[1]);
        } else if (f[0] == "done") {
            done = true;
        }
    }
    buffer.erase(0, start);
    return done;
}

using Clock = std::chrono::steady_clock;

std::string stepLimit(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return std::string("no answer within ") + text + " s: a hang, stopped";
}

#if defined(_WIN32)

// An argument as the child's C runtime splits the command line.
std::string quoted(const std::string &arg) {
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') out.append(2 * slashes + 1, '\\');
        else out.append(slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(2 * slashes, '\\');
    return out + "\"";
}

ChildReport run(const std::string &path, const SandboxOptions &options) {
    ChildReport report;
    char self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) {
        report.error = "cannot find zdl's own program to start a child";
        return report;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        report.error = "cannot make a pipe for the child";
        return report;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    std::string command = quoted(self) + " --sandbox-child " +
                          std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(writeEnd))) +
                          " " + (options.mode == SandboxMode::check ? "check" : "probe") + " " +
                          std::to_string(options.firstRule) + " " + quoted(path);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = nul;
    si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    // The command line in UTF-16: the path is UTF-8 (a name such as 日本.dll),
    // and the child reads its wide command line back as UTF-8.
    int wideSize = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> line(wideSize > 0 ? static_cast<std::size_t>(wideSize) : 1, L'\0');
    if (wideSize > 0) MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, line.data(), wideSize);
    wchar_t selfWide[MAX_PATH * 4];
    DWORD selfSize = GetModuleFileNameW(nullptr, selfWide, sizeof selfWide / sizeof selfWide[0]);
    BOOL started = FALSE;
    // Wine, when busy, now and then fails to start a process (error 1359)
    // that starts the next time: two more tries.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt) Sleep(100);
        started = selfSize > 0 && selfSize < sizeof selfWide / sizeof selfWide[0] &&
                  CreateProcessW(selfWide, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &si, &pi);
    }
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        report.error = "cannot start a child zdl (error " + std::to_string(GetLastError()) + ")";
        return report;
    }
    CloseHandle(pi.hThread);

    std::string buffer;
    bool done = false;
    // Starting a process takes longer than a step under an emulator.
    auto deadline = Clock::now() + std::chrono::duration<double>(options.stepSeconds + 30);
    bool exited = false;
    for (;;) {
        DWORD avail = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (ReadFile(readEnd, chunk, avail < sizeof chunk ? avail : sizeof chunk, &got, nullptr) && got) {
                buffer.append(chunk, got);
                bool sawAt = report.sawAt;
                std::string context = report.lastContext;
                int rule = report.lastRule;
                done = takeRecords(buffer, report) || done;
                if (report.sawAt != sawAt || report.lastContext != context || report.lastRule != rule ||
                    got > 0)
                    deadline = Clock::now() + std::chrono::duration<double>(options.stepSeconds);
                continue;
            }
        }
        if (exited) break;
        if (WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0) {
            exited = true;  // one more look at the pipe, then stop
            continue;
        }
        if (Clock::now() > deadline) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
            report.end = ChildReport::End::hung;
            report.death = stepLimit(options.stepSeconds);
            CloseHandle(pi.hProcess);
            CloseHandle(readEnd);
            return report;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(readEnd);
    if (done && code == 0) {
        report.end = ChildReport::End::finished;
    } else {
        report.end = ChildReport::End::died;
        if (code >= 0x80000000u)
            report.death = exceptionText(code);
        else
            report.death = "exit status " + std::to_string(code);
    }
    return report;
}

#else

ChildReport run(const std::string &path, const SandboxOptions &options) {
    ChildReport report;
    int fds[2];
    if (pipe(fds) != 0) {
        report.error = std::string("cannot make a pipe for the child: ") + std::strerror(errno);
        return report;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        report.error = std::string("cannot start a child: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return report;
    }
    if (pid == 0) {
        close(fds[0]);
        // What the plug-in prints goes nowhere; the pipe carries the findings.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2) close(null);
        }
        signal(SIGPIPE, SIG_DFL);
        // A plug-in that faults leaves no core file behind.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        Reporter reporter(fds[1]);
        childWork(path, options, reporter);
        _exit(0);
    }
    close(fds[1]);
    std::string buffer;
    bool done = false;
    auto deadline = Clock::now() + std::chrono::duration<double>(options.stepSeconds + 30);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            close(fds[0]);
            report.end = ChildReport::End::hung;
            report.death = stepLimit(options.stepSeconds);
            return report;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char chunk[4096];
        ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the child is gone, or closed the pipe
        buffer.append(chunk, static_cast<std::size_t>(got));
        done = takeRecords(buffer, report) || done;
        deadline = Clock::now() + std::chrono::duration<double>(options.stepSeconds);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (done && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        report.end = ChildReport::End::finished;
    } else {
        report.end = ChildReport::End::died;
        if (WIFSIGNALED(status)) {
            report.death = signalText(WTERMSIG(status));
        } else {
            report.death = "exit status " + std::to_string(WEXITSTATUS(status));
        }
    }
    return report;
}

#endif

}  // namespace

ChildReport runSandboxed(const std::string &path, const SandboxOptions &options) {
    return run(path, options);
}

}  // namespace zdl
