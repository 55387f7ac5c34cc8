#pragma once

// What the run writes to standard output and the status it ends with, should a
// window system hold it past its time budget where no wait can be cut short
// (xcb_connect reads the server's first answer without a limit, and libdbus
// connects to the session bus and authenticates without one). The message
// must outlive the run. The run's timer (RunBudget.h) ends the run with it.
void SetOutOfTimeReport(const char* message, int status);
