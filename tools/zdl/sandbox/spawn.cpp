// The parent's side of the sandbox: start the child, read its records with a
// time limit that counts from the last one, and tell how it ended. Whatever
// the child started ends with it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "host/fault.hpp"
#include "report/escape.hpp"
#include "sandbox/sandbox.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cerrno>
#  include <dirent.h>
#  include <fcntl.h>
#  include <poll.h>
#  include <pthread.h>
#  include <sys/prctl.h>
#  include <sys/resource.h>
#  include <sys/syscall.h>
#  include <sys/wait.h>
#  include <unistd.h>
#endif

#if !defined(_WIN32)
namespace {
bool inSandboxChild = false;
}
// LeakSanitizer's check at exit starts a tracer process, which the child's
// filter refuses; a plug-in that ends the child with exit() would die of
// it. In the child, the sanitizer builds leave leaks unchecked.
extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off() { return inSandboxChild; }
#endif

namespace zdl {

namespace {

using Clock = std::chrono::steady_clock;

std::string stepLimit(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return std::string("no answer within ") + text + " s: a hang, stopped";
}

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void take(const ChannelReader &reader, ChildReport &report) {
    report.sawAt = reader.sawAt();
    report.lastRule = reader.lastRule();
    report.lastContext = reader.lastContext();
    report.results = reader.results();
    report.timings = reader.timings();
    report.errored = reader.errored();
    report.error = reader.error();
    report.filtered = reader.filtered();
    if (reader.violated()) {
        report.end = ChildReport::End::violated;
        report.violation = reader.violation();
    }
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

std::string handleText(HANDLE h) { return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(h))); }

// A Job object that kills its processes when its last handle closes, and
// lets them start no other process; null where the system refuses one.
HANDLE makeJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    info.BasicLimitInformation.ActiveProcessLimit = 1;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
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
    HANDLE readEnd = nullptr, writeEnd = nullptr, keyRead = nullptr, keyWrite = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        report.error = "cannot make a pipe for the child";
        return report;
    }
    if (!CreatePipe(&keyRead, &keyWrite, &sa, 0)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        report.error = "cannot make a pipe for the child";
        return report;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(keyWrite, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    std::string command = quoted(self) + " --sandbox-child " + handleText(writeEnd) + " " + handleText(keyRead) +
                          " " + (options.mode == SandboxMode::check ? "check" : "probe") + " " +
                          std::to_string(options.firstRule) + " " + quoted(path);
    // The child inherits its channel, the key's pipe and NUL, and no other
    // handle of zdl's.
    HANDLE inherited[3] = {writeEnd, keyRead, nul};
    const DWORD inheritedCount = nul != INVALID_HANDLE_VALUE ? 3 : 2;
    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeSpace(attributeSize ? attributeSize : 1);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
    const bool listed = attributeSize && InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize) &&
                        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  inheritedCount * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = listed ? sizeof si : sizeof si.StartupInfo;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = nul;
    si.StartupInfo.hStdError = nul;
    if (listed) si.lpAttributeList = attributes;
    PROCESS_INFORMATION pi{};
    // The command line in UTF-16: the path is UTF-8 (a name such as 日本.dll),
    // and the child reads its wide command line back as UTF-8.
    int wideSize = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> line(wideSize > 0 ? static_cast<std::size_t>(wideSize) : 1, L'\0');
    if (wideSize > 0) MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, line.data(), wideSize);
    wchar_t selfWide[MAX_PATH * 4];
    DWORD selfSize = GetModuleFileNameW(nullptr, selfWide, sizeof selfWide / sizeof selfWide[0]);
    HANDLE job = makeJob();
    BOOL started = FALSE;
    // Wine, when busy, now and then fails to start a process (error 1359)
    // that starts the next time: two more tries. The child starts suspended,
    // and runs once it is in the Job.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt) Sleep(100);
        started = selfSize > 0 && selfSize < sizeof selfWide / sizeof selfWide[0] &&
                  CreateProcessW(selfWide, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &si.StartupInfo, &pi);
    }
    const DWORD startError = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    CloseHandle(writeEnd);
    CloseHandle(keyRead);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(keyWrite);
        if (job) CloseHandle(job);
        report.error = "cannot start a child zdl (error " + std::to_string(startError) + ")";
        return report;
    }
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);

    const std::string key = channelKey();
    ChannelReader reader(key, options.firstRule);
    bool keySent = false;
    // Starting a process takes longer than a step under an emulator.
    auto deadline = after(options.stepSeconds + 30);
    bool exited = false, hung = false;
    while (!reader.violated() && !reader.done()) {
        DWORD avail = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
            char chunk[65536];
            DWORD got = 0;
            if (ReadFile(readEnd, chunk, avail < sizeof chunk ? avail : sizeof chunk, &got, nullptr) && got) {
                if (reader.feed(chunk, got) > 0) deadline = after(options.stepSeconds);
                if (reader.loaded() && !keySent) {
                    const std::string text = key + "\n";
                    DWORD wrote = 0;
                    WriteFile(keyWrite, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
                    CloseHandle(keyWrite);
                    keyWrite = nullptr;
                    keySent = true;
                }
                continue;
            }
        }
        if (exited) break;  // the child is gone and the pipe is empty
        if (WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0) {
            exited = true;  // one more look at the pipe, then stop
            continue;
        }
        if (Clock::now() > deadline) {
            hung = true;
            break;
        }
    }
    // After "done" the child ends at once; it has a step's time for it.
    if (!hung && !exited && reader.done() && !reader.violated()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        exited = WaitForSingleObject(pi.hProcess, left > 0 ? DWORD(left) : 0) == WAIT_OBJECT_0;
        hung = !exited;
    }
    DWORD code = 0;
    if (!exited) {
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    // Closing the Job ends whatever else runs in it.
    if (job) CloseHandle(job);
    if (keyWrite) CloseHandle(keyWrite);
    CloseHandle(pi.hProcess);
    CloseHandle(readEnd);
    take(reader, report);
    if (report.end == ChildReport::End::violated) return report;
    if (hung) {
        report.end = ChildReport::End::hung;
        report.death = stepLimit(options.stepSeconds);
    } else if (reader.done() && code == 0) {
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

// The processes whose parent is zdl: its sandbox children and, zdl being
// their subreaper, whatever they started that outlived its parent.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    const pid_t self = getpid();
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return out;
    while (dirent *e = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char name[64], text[512];
        std::snprintf(name, sizeof name, "/proc/%ld/stat", pid);
        const int fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0) continue;
        text[n] = '\0';
        // "pid (name) state ppid ...": the name may hold anything but ends
        // at the last parenthesis.
        const char *close = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            out.push_back(pid_t(pid));
    }
    closedir(proc);
    return out;
}

// The sandbox children alive, of every thread that runs one: the others'
// are not this one's to kill or reap.
std::mutex childrenLock;
std::set<pid_t> sandboxChildren;

// Kills the child (unless it has been reaped) and every process it left,
// and reaps them all. A child that ran under the filter started none.
void killAll(pid_t child, bool reaped, bool filtered) {
    // The child leads a process group of its own: whatever it started and
    // did not move to another session goes with it, where zdl cannot be a
    // subreaper (under qemu-user).
    if (!filtered) kill(-child, SIGKILL);
    if (!reaped) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    {
        std::lock_guard<std::mutex> hold(childrenLock);
        sandboxChildren.erase(child);
    }
    if (filtered) return;
    // Each death hands its children to zdl: kill and reap until none is left
    // but other threads' sandbox children (a process that zdl started itself
    // besides the sandbox it has not). Without any, the first look says so.
    for (int round = 0; round < 2000; ++round) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return;
        std::vector<pid_t> left = children();
        {
            std::lock_guard<std::mutex> hold(childrenLock);
            std::erase_if(left, [](pid_t p) { return sandboxChildren.count(p) != 0; });
        }
        if (left.empty()) return;
        for (pid_t p : left) kill(p, SIGKILL);
        for (pid_t p : left)
            while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
}

// The key and a newline: 33 bytes, which a pipe takes at once. A child
// gone meanwhile is seen later, and the SIGPIPE its end raises is taken
// here, on this thread, whatever zdl does with the signal elsewhere.
void sendKey(int fd, const std::string &key) {
    const std::string text = key + "\n";
    sigset_t pipeSignal, was;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &was);
    if (write(fd, text.data(), text.size()) < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// In the child: the channel at descriptor 3, the key's pipe at 4, standard
// input and output on /dev/null, nothing else open.
void keepOnly(int channel, int key) {
    const int c = fcntl(channel, F_DUPFD, 10);
    const int k = fcntl(key, F_DUPFD, 10);
    const int null = open("/dev/null", O_RDWR);
    if (c < 0 || k < 0 || null < 0) _exit(119);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(c, 3);
    dup2(k, 4);
#if defined(SYS_close_range)
    if (syscall(SYS_close_range, 5u, ~0u, 0u) == 0) return;
#endif
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const long most = files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 1 << 20 ? 1 << 20 : long(files.rlim_cur);
    for (long fd = 5; fd < most; ++fd) close(int(fd));
}

ChildReport run(const std::string &path, const SandboxOptions &options) {
    ChildReport report;
    // What the child starts and leaves behind comes to zdl, to be killed.
    static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    (void)subreaper;
    // For the tests of what holds without the filter (ZDL_SANDBOX_FILTER=off).
    const char *filterSetting = std::getenv("ZDL_SANDBOX_FILTER");
    const bool filter = filterSetting == nullptr || std::strcmp(filterSetting, "off") != 0;
    int fds[2], keyFds[2];
    if (pipe(fds) != 0) {
        report.error = std::string("cannot make a pipe for the child: ") + std::strerror(errno);
        return report;
    }
    if (pipe(keyFds) != 0) {
        report.error = std::string("cannot make a pipe for the child: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return report;
    }
    const std::string key = channelKey();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    // Registered before it exists, so that no other thread's cleanup takes it.
    std::unique_lock<std::mutex> registering(childrenLock);
    pid_t pid = fork();
    if (pid > 0) sandboxChildren.insert(pid);
    if (pid != 0) registering.unlock();
    if (pid < 0) {
        report.error = std::string("cannot start a child: ") + std::strerror(errno);
        for (int fd : {fds[0], fds[1], keyFds[0], keyFds[1]}) close(fd);
        return report;
    }
    if (pid == 0) {
        // The child ends with zdl, stopped by a signal or by Ctrl-C.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        inSandboxChild = true;
        setpgid(0, 0);
        if (getppid() != parent) _exit(120);
        close(fds[0]);
        close(keyFds[1]);
        // What the plug-in prints goes nowhere; the pipe carries the findings.
        keepOnly(fds[1], keyFds[0]);
        signal(SIGPIPE, SIG_DFL);
        // A plug-in that faults leaves no core file behind.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        std::string why = "turned off (ZDL_SANDBOX_FILTER=off)";
        // Where the system has none, the child goes on without.
        const bool filtered = filter && enterFilter(why);
        Reporter reporter(3);
        SandboxOptions mine = options;
        mine.keyHandle = 4;
        mine.filter = filtered ? "on" : why;
        childWork(path, mine, reporter);
        _exit(0);
    }
    close(fds[1]);
    close(keyFds[0]);
    int keyFd = keyFds[1];
    const int in = fds[0];
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    ChannelReader reader(key, options.firstRule);
    auto deadline = after(options.stepSeconds + 30);
    bool exited = false, hung = false, closed = false;
    int status = 0;
    while (!reader.violated() && !reader.done()) {
        if (!exited) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            exited = r == pid;
        }
        if (!closed) {
            char chunk[65536];
            const ssize_t got = read(in, chunk, sizeof chunk);
            if (got > 0) {
                if (reader.feed(chunk, static_cast<std::size_t>(got)) > 0) deadline = after(options.stepSeconds);
                if (reader.loaded() && keyFd >= 0) {
                    sendKey(keyFd, key);
                    close(keyFd);
                    keyFd = -1;
                }
                continue;
            }
            if (got == 0) closed = true;
            else if (errno == EINTR) continue;
        }
        // Read to the end of what the child wrote: whoever else holds the pipe
        // is not waited for.
        if (exited) break;
        if (Clock::now() > deadline) {
            hung = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int wait = int(left < 1 ? 1 : left < 20 ? left : 20);
        if (closed) {
            usleep(unsigned(wait) * 1000u);
        } else {
            pollfd p{in, POLLIN, 0};
            poll(&p, 1, wait);
        }
    }
    // After "done" the child ends at once; it has a step's time for it.
    while (!hung && !exited && reader.done() && !reader.violated()) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) exited = true;
        else if (Clock::now() > deadline) hung = true;
        else usleep(1000);
    }
    close(in);
    if (keyFd >= 0) close(keyFd);
    killAll(pid, exited, reader.filtered());
    take(reader, report);
    if (report.end == ChildReport::End::violated) return report;
    if (hung) {
        report.end = ChildReport::End::hung;
        report.death = stepLimit(options.stepSeconds);
    } else if (reader.done() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        report.end = ChildReport::End::finished;
    } else {
        report.end = ChildReport::End::died;
        if (WIFSIGNALED(status)) {
            report.death = signalText(WTERMSIG(status));
            if (WTERMSIG(status) == SIGSYS)
                report.death += ": a system call the checker refuses (another architecture's)";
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
