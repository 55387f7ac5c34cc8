#include "RunBudget.h"

#include <poll.h>

#include <cerrno>

namespace {

constexpr std::chrono::milliseconds kRunTimeLimit{2000};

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
