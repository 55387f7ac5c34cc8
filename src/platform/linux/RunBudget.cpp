/*
 * Gives a run one two-second budget: the first call to either function fixes the deadline, and
 * later calls measure against that same point.
 */
#include "RunBudget.h"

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
