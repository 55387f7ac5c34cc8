// Starts a program from a process of its own, small one, and waits for it, so
// that the program's rusage is its own: the kernel keeps a process's peak
// resident size across exec, from the image it was forked with, and a program
// forked straight from a test would carry the test's memory (a 63 MiB reply it
// keeps, say) in its figure.
//
// On descriptor 3 it writes the program's pid as it starts, and as it ends
// "STATUS PEAK": the wait status and the peak resident size in KiB. It ends with
// status 0 once it has reported; descriptor 3 is not passed on to the program.
//
// Usage: small_parent PROGRAM ARGUMENT...

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        close(3);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    dprintf(3, "%d\n", static_cast<int>(pid));
    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return 1;
    }
    dprintf(3, "%d %ld\n", status, usage.ru_maxrss);
    return 0;
}
