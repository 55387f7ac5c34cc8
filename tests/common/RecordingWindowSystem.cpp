/*
 * Defines the window calls themselves, so code linked with them reaches one shared recording,
 * where each call is appended in order.
 */
#include "RecordingWindowSystem.h"

static RecordingWindowSystem g_recording;

RecordingWindowSystem& ResetRecording(HWND hWndFound)
{
    // The same object is assigned anew, so references from earlier resets see the new recording.
    g_recording = RecordingWindowSystem{};
    g_recording.hWndFound = hWndFound;
    return g_recording;
}

void SetOutOfTimeReport(const char* message, int status)
{
    g_recording.outOfTimeReports.push_back({message, status});
}

HWND FindWindowA(const char* lpClassName, const char* lpWindowName)
{
    g_recording.findCalls.push_back({lpClassName, lpWindowName == nullptr});
    return g_recording.hWndFound;
}

BOOL ShowWindowAsync(HWND hWnd, int nCmdShow)
{
    g_recording.showCalls.push_back({hWnd, nCmdShow});
    return 1;
}
