#pragma once

// Every wait of a run, in every layer, shares one budget, so that a server or
// compositor that stops answering cannot hold a hotkey's command for long.

#include <chrono>

using RunClock = std::chrono::steady_clock;

// When the run's waiting must end: two seconds after the first call.
RunClock::time_point RunDeadline();

// What is left of the budget, 0 once it is spent.
int MillisecondsLeft();

// Waits, within what is left of the budget, until the descriptor is ready for
// `events`; false when the time is spent or it reports an error instead.
bool PollWithinBudget(int fd, short events);

// Around a call that no poll can bound: from ArmRunTimer until DisarmRunTimer,
// the end of the budget ends the process with the run's out-of-time report
// (OutOfTimeReport.h). False, and nothing armed, once the
// budget is spent.
bool ArmRunTimer();
void DisarmRunTimer();
