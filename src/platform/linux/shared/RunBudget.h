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

// What the run writes to standard output, and the status it ends with, should
// its time run out inside a call that no poll can bound (xcb_connect reads the
// server's first answer without a limit). The message must outlive the run.
void SetRunTimerReport(const char* message, int status);

// Around such a call: from ArmRunTimer until DisarmRunTimer, the end of the
// budget ends the process with that report. False, and nothing armed, once the
// budget is spent.
bool ArmRunTimer();
void DisarmRunTimer();
