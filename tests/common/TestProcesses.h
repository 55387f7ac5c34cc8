#pragma once

// What every suite that starts programs stands on: the processes it starts and
// stops by pid, waits with a limit, and the files it writes for them.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls the condition every `interval` until it holds or the time is up.
template <typename Condition>
bool WaitUntil(milliseconds limit, const Condition& condition, milliseconds interval = milliseconds(10))
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

// The texts as an argv-style array, null at the end; the texts must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& texts);
// The environment of this process with DISPLAY set as given (left out when null), and more.
std::vector<std::string> EnvironmentWith(const char* display, const std::vector<std::string>& extra);
// The value of NAME=value in an environment list; empty when it has none.
std::string EnvironmentValue(const std::vector<std::string>& env, const std::string& name);
// Starts a program with standard input from /dev/null, standard output and error to the
// given descriptors, and extraFd (if any) as descriptor 3.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int outFd, int errFd, int extraFd);
std::vector<pid_t> ChildrenOf(pid_t parent);
std::vector<pid_t> DescendantsOf(pid_t ancestor);
std::vector<std::string> ArgumentsOf(pid_t pid);
bool ProcessExists(pid_t pid);
// Ends one process: SIGTERM, and SIGKILL if it is still there after a while.
void EndProcess(pid_t pid);
// Orphans of the processes we start become our children, so that none outlives a test.
void ReapOrphans();
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text, mode_t mode);
std::string ReadLine(int fd, milliseconds limit);

// Where a started program's standard output goes.
enum class Streams { Discarded, Piped };

// A process we started, with its standard output on a pipe when asked for, and
// extraFd (if any) as its descriptor 3; stopped (SIGTERM, then SIGKILL) when
// destroyed, and with it every process it started itself, each by its pid.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 Streams streams = Streams::Discarded, int extraFd = -1);
    // A process started some other way: by Spawn, or by a child of ours that left it
    // to us (it became our child when its parent ended, as this process reaps
    // orphans of its descendants).
    static ChildProcess Adopt(pid_t pid);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();
    pid_t pid() const { return pid_; }
    bool Alive();
    // Waits for the process to end by itself; true once it has.
    bool WaitForExit(milliseconds limit);
    void Stop();
    // The lines it has written since the last call, waiting at most `wait` for the first.
    std::vector<std::string> ReadLines(milliseconds wait);

private:
    void ClosePipe();
    pid_t pid_ = -1;
    int out_ = -1;
    std::string partial_;
};

// The end of a program that starts a session for other programs: blocks the
// stop signals (only now, so that what it started does not inherit the mask),
// prints each line of the session's environment and "ready", and returns once
// it is told to stop.
void ServeUntilStopped(const std::vector<std::string>& environment);
