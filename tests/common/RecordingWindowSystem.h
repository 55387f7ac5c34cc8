#pragma once

// A stand-in for the two window calls that records what the code under test asks for.

#include <string>
#include <vector>

#include "window_system.h"

struct ShowCall {
    HWND hWnd;
    int nCmdShow;
    bool operator==(const ShowCall&) const = default;
};

struct FindCall {
    std::string className;
    bool fNullWindowName;
    bool operator==(const FindCall&) const = default;
};

// What a run would say and return, should the window system never answer.
struct OutOfTimeReport {
    std::string message;
    int status;
    bool operator==(const OutOfTimeReport&) const = default;
};

struct RecordingWindowSystem {
    HWND hWndFound = 0;   // what the lookup gives
    std::vector<OutOfTimeReport> outOfTimeReports;
    std::vector<FindCall> findCalls;
    std::vector<ShowCall> showCalls;
};

// Starts a fresh recording; the stand-in answers and records into it until the next reset.
RecordingWindowSystem& ResetRecording(HWND hWndFound = 0);
