#include "RunBudget.h"

#include "OutOfTimeReport.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr std::chrono::milliseconds kRunTimeLimit{2000};

// What the timer's handler reads, which it may do at any moment of the run.
std::atomic<const char*> g_outOfTimeMessage{""};
static_assert(std::atomic<const char*>::is_always_lock_free);
volatile std::sig_atomic_t g_outOfTimeStatus = 0;

// SIGALRM's handler and the signal mask as they were before ArmRunTimer.
struct sigaction g_previousAction;
sigset_t g_previousMask;

// strlen, write and _exit alone are called here, each async-signal-safe.
void EndRunOutOfTime(int)
{
    const char* message = g_outOfTimeMessage.load();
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

sigset_t OnlyTheAlarm()
{
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    return alarm;
}

void SetRunTimer(long microseconds)
{
    itimerval timer = {};
    timer.it_value.tv_sec = microseconds / 1000000;
    timer.it_value.tv_usec = microseconds % 1000000;
    // it_interval stays zero, so the timer fires once; a zero it_value disarms it.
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
        // Measured afresh on each pass, so that a wait interrupted by a signal does not start the
        // budget again.
        const int waitMs = MillisecondsLeft();
        if (waitMs == 0)
            return false;
        const int result = poll(&ready, 1, waitMs);
        // A hang-up alone still counts as ready; an error or a bad descriptor without a requested
        // event does not.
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
    // Spent as the polls count it, to the millisecond: a step that a poll has
    // just given up on must not leave the next a sliver of time in which its
    // call is cut short, ending the run with the report of a step that never ran.
    if (MillisecondsLeft() == 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(RunDeadline() - RunClock::now());
    struct sigaction action = {};
    action.sa_handler = EndRunOutOfTime;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &g_previousAction);
    // A process may start with SIGALRM blocked (a mask its launcher passed on),
    // which would hold the timer's signal back for good.
    const sigset_t alarm = OnlyTheAlarm();
    sigprocmask(SIG_UNBLOCK, &alarm, &g_previousMask);
    SetRunTimer(static_cast<long>(left.count()));
    return true;
}

void DisarmRunTimer()
{
    SetRunTimer(0);
    sigprocmask(SIG_SETMASK, &g_previousMask, nullptr);
    sigaction(SIGALRM, &g_previousAction, nullptr);
}
