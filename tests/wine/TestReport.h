#pragma once

// The harness's small test framework: one "ok" or "not ok" line per case, the
// checks of a run's status, output and windows' end states, and the closing count.

#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "TestWindow.h"

void Report(bool fPass, const std::string& name, const std::string& detail);

struct WindowExpectation {
    HWND hWnd;
    WinState state;
};

// Runs the launch's program with the windows in their start states and checks
// the status, the exact standard output, an empty standard error and every
// window's end state.
void RunLaunchCase(const Launch& launch, const std::string& name,
                   const std::vector<WindowExpectation>& starts,
                   const std::vector<std::string>& arguments, DWORD status, const std::string& out,
                   const std::vector<WindowExpectation>& ends);

// Prints the count of passed and failed cases; gives the harness's exit status.
int ReportTotals();
