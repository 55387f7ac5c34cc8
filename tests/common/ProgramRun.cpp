#include "ProgramRun.h"
#include "TestProcesses.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The program points its standard error at /dev/null while libxcb connects, so
// the sanitize build's runtime is told to write its reports to files instead, to
// lose none made then (log_path=PATH writes
// PATH.PID), and the report of a run is read back as what would have reached
// standard error. The options of the run come after any inherited ones, and
// other builds ignore them.
const std::string kSanitizerReportPath = "/tmp/vordelan-sanitizer-report-" + std::to_string(getpid());

std::vector<std::string> ProgramEnvironment(const char* display)
{
    std::vector<std::string> env = EnvironmentWith(display, {});
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        const auto inherited = std::find_if(env.begin(), env.end(), [&](const std::string& entry) {
            return entry.compare(0, prefix.size(), prefix) == 0;
        });
        const std::string logPath = "log_path=" + kSanitizerReportPath;
        if (inherited == env.end())
            env.push_back(prefix + logPath);
        else
            *inherited += ":" + logPath;
    }
    return env;
}

std::string TakeSanitizerReport(pid_t pid)
{
    const std::string path = kSanitizerReportPath + "." + std::to_string(pid);
    const std::string report = ReadFile(path);
    std::remove(path.c_str());
    return report;
}

// Runs the program, through the small parent that reports its own rusage.
RunResult Run(const std::string& program, const std::vector<std::string>& arguments, const char* display,
              milliseconds limit)
{
    RunResult result;
    std::vector<std::string> argv = {SMALL_PARENT, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int out[2], err[2], report[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(report) != 0)
        return result;
    const auto start = Clock::now();
    const pid_t parent = Spawn(argv, ProgramEnvironment(display), out[1], err[1], report[1]);
    close(out[1]);
    close(err[1]);
    close(report[1]);
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadLine(report[0], limit).c_str()));

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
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
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The small parent ends once the program has, and it has reported.
    result.fExited = WaitUntil(std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                             start + limit - Clock::now())),
                               [&] { return waitpid(parent, nullptr, WNOHANG) == parent; });
    if (!result.fExited) {
        kill(pid > 0 ? pid : parent, SIGKILL);
        waitpid(parent, nullptr, 0);
    }
    result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    int status = 0;
    if (std::sscanf(ReadLine(report[0], milliseconds(0)).c_str(), "%d %ld", &status, &result.peakRssKiB) == 2)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(report[0]);
    result.err += TakeSanitizerReport(pid);
    return result;
}

} // namespace

RunResult RunVordelan(const std::vector<std::string>& arguments, const char* display,
                      milliseconds limit)
{
    return RunProgram(VORDELAN_PROGRAM, arguments, display, limit);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const char* display, milliseconds limit)
{
    return Run(program, arguments, display, limit);
}
