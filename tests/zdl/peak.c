/* Runs a command and writes the most memory it held at once (its peak
 * resident set, in KiB) to a file: zdl_peak FILE COMMAND [ARG...]. Exits
 * with the command's status, or 128 + the signal that ended it.
 *
 * A process started by posix_spawn shares its parent's memory until it
 * runs the command, and the kernel carries that high-water mark over; a
 * child forked from this small program starts from its own.
 *
 * With ZDL_PEAK_LIMIT_KIB set, the command runs with its address space
 * limited to that many KiB (RLIMIT_AS), so that its allocations fail. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) return 125;
    pid_t pid = fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        const char *limit = getenv("ZDL_PEAK_LIMIT_KIB");
        if (limit != NULL && *limit != '\0') {
            struct rlimit r;
            r.rlim_cur = r.rlim_max = (rlim_t)strtoull(limit, NULL, 10) * 1024;
            if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
        }
        execv(argv[2], argv + 2);
        _exit(126);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) return 125;
    FILE *f = fopen(argv[1], "w");
    if (f == NULL) return 125;
    fprintf(f, "%ld\n", usage.ru_maxrss);
    fclose(f);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
