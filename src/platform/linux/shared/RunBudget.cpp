#include "RunBudget.h"

#include "OutOfTimeReport.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr std::chrono::milliseconds kRunTimeLimit{2000};

const char* g_outOfTimeMessage = "";
int g_outOfTimeStatus = 0;

// write and _exit alone are async-signal-safe; nothing else is called here.
void EndRunOutOfTime(int)
{
    const char* message = g_outOfTimeMessage;
    std::size_t left = std::strlen(message);
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, message, left);
        if (written <= 0 && errno != EINTR)
            break;
        if (written > 0) {
            message += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    _exit(g_outOfTimeStatus);
}

void SetRunTimer(long microseconds)
{
    itimerval timer = {};
    timer.it_value.tv_sec = microseconds / 1000000;
    timer.it_value.tv_usec = microseconds % 1000000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

} // namespace

RunClock::time_point RunDeadline()
{
    static const RunClock::time_point deadline = RunClock::now() + kRunTimeLimit;
    return deadline;
}

int MillisecondsLeft()
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(RunDeadline() - RunClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool PollWithinBudget(int fd, short events)
{
    pollfd ready = {fd, events, 0};
    for (;;) {
        const int waitMs = MillisecondsLeft();
        if (waitMs == 0)
            return false;
        const int result = poll(&ready, 1, waitMs);
        if (result > 0)
            return (ready.revents & events) != 0 || (ready.revents & (POLLERR | POLLNVAL)) == 0;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

void SetOutOfTimeReport(const char* message, int status)
{
    g_outOfTimeMessage = message;
    g_outOfTimeStatus = status;
}

bool ArmRunTimer()
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(RunDeadline() - RunClock::now());
    if (left.count() <= 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = EndRunOutOfTime;
    sigaction(SIGALRM, &action, nullptr);
    SetRunTimer(static_cast<long>(left.count()));
    return true;
}

void DisarmRunTimer()
{
    SetRunTimer(0);
}
