/*
 * Runs a program to its end or to a time limit and gathers its two output streams, its status and
 * the time it took. RunProgram starts the child with a pipe for each stream, reads both until they
 * close, then waits for the exit and kills the child if the limit has passed. RunVordelan is the
 * same run with the program under test filled in.
 */
#include "X11TestEnvironment.h"
#include "TestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

RunResult RunVordelan(const std::vector<std::string>& arguments, const char* display,
                      milliseconds limit)
{
    return RunProgram(VORDELAN_PROGRAM, arguments, display, limit);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const char* display, milliseconds limit)
{
    RunResult result;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, EnvironmentWith(display, {}), out[1], err[1], -1);
    // The parent must give up its copies of the write ends, or read would never see the end of the
    // streams.
    close(out[1]);
    close(err[1]);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    // Both streams are drained before the exit is waited for, since a child blocks once a pipe is
    // full.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<milliseconds>(start + limit - Clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll passes over a negative descriptor, so the closed stream stays quiet while
                // the other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Closed streams do not mean an ended process. The wait gets what is left of the one limit: of
    // 5000 ms, with 1200 used for reading, 3800 remain.
    result.fExited = WaitUntil(std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                             start + limit - Clock::now())),
                               [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!result.fExited) {
        kill(pid, SIGKILL);
        // Reaps the killed child and fills in status, which then gives 128 + 9 = 137 below.
        waitpid(pid, &status, 0);
    }
    result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
