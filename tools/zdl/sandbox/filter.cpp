// The child's seccomp filter (Linux), put on before the plug-in is loaded so
// that its start-up code runs under it too. What a plug-in has no business
// doing fails with EPERM, and the first such call is reported by the rule
// that was running: starting a process (fork, vfork, clone without
// CLONE_THREAD), execve, a signal to or the memory of another process,
// ptrace, and sockets. The filter traps the call (SIGSYS), and the child's
// handler notes it and makes it return -EPERM (the C library's spawning
// clone, made with every signal blocked, fails with EPERM untrapped). Threads stay allowed (clone
// with CLONE_THREAD; clone3, whose flags a filter cannot read, fails with
// ENOSYS, and the C library falls back to clone). System calls of another
// architecture (i386's from x86-64, x32's) end the child with SIGSYS.
#include "sandbox/sandbox.hpp"

#if defined(__linux__)
#  include <cerrno>
#  include <cstddef>
#  include <cstring>
#  include <linux/audit.h>
#  include <linux/filter.h>
#  include <linux/seccomp.h>
#  include <atomic>
#  include <csignal>
#  include <sched.h>
#  include <sys/prctl.h>
#  include <ucontext.h>
#  include <sys/syscall.h>
#  include <unistd.h>
#  include <vector>
#endif

namespace zdl {

#if defined(__linux__)

namespace {

#  if defined(__x86_64__)
constexpr unsigned thisArch = AUDIT_ARCH_X86_64;
#  elif defined(__i386__)
constexpr unsigned thisArch = AUDIT_ARCH_I386;
#  elif defined(__aarch64__)
constexpr unsigned thisArch = AUDIT_ARCH_AARCH64;
#  else
constexpr unsigned thisArch = 0;
#  endif

constexpr unsigned nrAt = offsetof(seccomp_data, nr);
constexpr unsigned archAt = offsetof(seccomp_data, arch);
constexpr unsigned firstArgAt = offsetof(seccomp_data, args);  // its low half (little-endian)

std::atomic<int> refused{-1};  // the first refused call's number since the last take

void onRefused(int, siginfo_t *info, void *context) {
    int none = -1;
    refused.compare_exchange_strong(none, info->si_syscall);
    auto *uc = static_cast<ucontext_t *>(context);
#  if defined(__x86_64__)
    uc->uc_mcontext.gregs[REG_RAX] = -EPERM;
#  elif defined(__i386__)
    uc->uc_mcontext.gregs[REG_EAX] = -EPERM;
#  elif defined(__aarch64__)
    uc->uc_mcontext.regs[0] = static_cast<unsigned long long>(-EPERM);
#  endif
}

sock_filter statement(unsigned short code, unsigned k) { return BPF_STMT(code, k); }
sock_filter jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
    return BPF_JUMP(code, k, yes, no);
}

}  // namespace

bool enterFilter(std::string &why) {
    if (thisArch == 0) {
        why = "no seccomp filter for this processor";
        return false;
    }
    // The system calls refused outright, and those allowed only on zdl's
    // own process (their first argument its process id).
    const long refused[] = {
#  if defined(SYS_fork)
        SYS_fork,
#  endif
#  if defined(SYS_vfork)
        SYS_vfork,
#  endif
        SYS_execve,
#  if defined(SYS_execveat)
        SYS_execveat,
#  endif
        SYS_ptrace, SYS_tkill, SYS_socket, SYS_socketpair,
#  if defined(SYS_socketcall)
        SYS_socketcall,
#  endif
#  if defined(SYS_pidfd_open)
        SYS_pidfd_open,
#  endif
#  if defined(SYS_pidfd_getfd)
        SYS_pidfd_getfd,
#  endif
#  if defined(SYS_pidfd_send_signal)
        SYS_pidfd_send_signal,
#  endif
#  if defined(SYS_process_madvise)
        SYS_process_madvise,
#  endif
    };
    const long ownOnly[] = {SYS_kill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo,
                            SYS_process_vm_readv, SYS_process_vm_writev};
    const unsigned self = unsigned(getpid());
    const unsigned kill = SECCOMP_RET_TRAP /* noted, then EPERM */, allow = SECCOMP_RET_ALLOW;
    const unsigned foreign = SECCOMP_RET_KILL_PROCESS;
    std::vector<sock_filter> p;
    p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, archAt));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, thisArch, 1, 0));
    p.push_back(statement(BPF_RET | BPF_K, foreign));
    p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, nrAt));
#  if defined(__x86_64__)
    p.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));  // x32
    p.push_back(statement(BPF_RET | BPF_K, foreign));
#  endif
    for (long nr : refused) {
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 1));
        p.push_back(statement(BPF_RET | BPF_K, kill));
    }
#  if defined(SYS_clone3)
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_clone3), 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
#  endif
    // clone: a thread (CLONE_THREAD in the flags, the first argument on
    // every processor here) or nothing. The C library's posix_spawn and
    // system clone with CLONE_VFORK and every signal blocked, where a trap
    // would end the child: that clone fails with EPERM untrapped (`imports`
    // names the function that made it).
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_clone), 0, 6));
    p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, firstArgAt));
    p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, unsigned(CLONE_THREAD), 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, allow));
    p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, unsigned(CLONE_VFORK), 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    p.push_back(statement(BPF_RET | BPF_K, kill));
    for (long nr : ownOnly) {
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 4));
        p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, firstArgAt));
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, self, 0, 1));
        p.push_back(statement(BPF_RET | BPF_K, allow));
        p.push_back(statement(BPF_RET | BPF_K, kill));
    }
    p.push_back(statement(BPF_RET | BPF_K, allow));
    struct sigaction trap {};
    trap.sa_sigaction = onRefused;
    trap.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&trap.sa_mask);
    if (sigaction(SIGSYS, &trap, nullptr) != 0) {
        why = std::string("no handler for SIGSYS: ") + std::strerror(errno);
        return false;
    }
    sock_fprog program{static_cast<unsigned short>(p.size()), p.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        why = std::string("the system refused the seccomp filter: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string takeRefusedCall() {
    const int nr = refused.exchange(-1);
    if (nr < 0) return "";
    const char *what = "a system call";
    if (nr == SYS_clone || nr == SYS_execve
#  if defined(SYS_fork)
        || nr == SYS_fork
#  endif
#  if defined(SYS_vfork)
        || nr == SYS_vfork
#  endif
#  if defined(SYS_execveat)
        || nr == SYS_execveat
#  endif
    )
        what = "a new process";
    else if (nr == SYS_kill || nr == SYS_tkill || nr == SYS_tgkill || nr == SYS_rt_sigqueueinfo ||
             nr == SYS_rt_tgsigqueueinfo)
        what = "a signal to another process";
    else if (nr == SYS_ptrace)
        what = "ptrace";
    else if (nr == SYS_process_vm_readv || nr == SYS_process_vm_writev)
        what = "another process's memory";
    else if (nr == SYS_socket || nr == SYS_socketpair
#  if defined(SYS_socketcall)
             || nr == SYS_socketcall
#  endif
    )
        what = "a socket";
    return std::string("a system call the checker refuses (") + what + ", number " + std::to_string(nr) +
           "), failed with EPERM";
}

#else

bool enterFilter(std::string &why) {
    why = "no seccomp filter on this system";
    return false;
}

std::string takeRefusedCall() { return ""; }

#endif

}  // namespace zdl
