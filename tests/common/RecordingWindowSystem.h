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

struct RecordingWindowSystem {
    HWND hWndFound = 0;   // what the lookup gives
    std::vector<FindCall> findCalls;
    std::vector<ShowCall> showCalls;
};

// Starts a fresh recording; the stand-in answers and records into it until the next reset.
RecordingWindowSystem& ResetRecording(HWND hWndFound = 0);
