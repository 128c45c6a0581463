// The child's seccomp filter (Linux), put on before the plug-in is loaded so
// that its start-up code runs under it too. What a plug-in has no business
// doing ends the child with SIGSYS, and the rule that was running reports
// it: starting a process (fork, vfork, clone without CLONE_THREAD), execve,
// a signal to or the memory of another process, ptrace, and sockets.
// Threads stay allowed (clone with CLONE_THREAD; clone3, whose flags a
// filter cannot read, fails with ENOSYS, and the C library falls back to
// clone). System calls of another architecture (i386's from x86-64, x32's)
// end the child too.
#include "sandbox/sandbox.hpp"

#if defined(__linux__)
#  include <cerrno>
#  include <cstddef>
#  include <cstring>
#  include <linux/audit.h>
#  include <linux/filter.h>
#  include <linux/seccomp.h>
#  include <sched.h>
#  include <sys/prctl.h>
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
    const unsigned kill = SECCOMP_RET_KILL_PROCESS, allow = SECCOMP_RET_ALLOW;
    std::vector<sock_filter> p;
    p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, archAt));
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, thisArch, 1, 0));
    p.push_back(statement(BPF_RET | BPF_K, kill));
    p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, nrAt));
#  if defined(__x86_64__)
    p.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));  // x32
    p.push_back(statement(BPF_RET | BPF_K, kill));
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
    // every processor here) or nothing.
    p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(SYS_clone), 0, 4));
    p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, firstArgAt));
    p.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, unsigned(CLONE_THREAD), 0, 1));
    p.push_back(statement(BPF_RET | BPF_K, allow));
    p.push_back(statement(BPF_RET | BPF_K, kill));
    for (long nr : ownOnly) {
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 4));
        p.push_back(statement(BPF_LD | BPF_W | BPF_ABS, firstArgAt));
        p.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, self, 0, 1));
        p.push_back(statement(BPF_RET | BPF_K, allow));
        p.push_back(statement(BPF_RET | BPF_K, kill));
    }
    p.push_back(statement(BPF_RET | BPF_K, allow));
    sock_fprog program{static_cast<unsigned short>(p.size()), p.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        why = std::string("the system refused the seccomp filter: ") + std::strerror(errno);
        return false;
    }
    return true;
}

#else

bool enterFilter(std::string &why) {
    why = "no seccomp filter on this system";
    return false;
}

#endif

}  // namespace zdl
