#pragma once

// The thread that owns every test window of the harness: it creates and destroys
// them on request and answers their state queries, so that a window's state,
// including "minimised, restores to maximised", is read where Wine reports it fully.

#include "TestWindow.h"

// Starts the window thread and returns once it takes requests.
void StartWindowThread();

// A new shown, normal window of class "Emacs" on the window thread.
HWND CreateWindowOnThread();
void DestroyEmacsWindow(HWND hWnd);

WinState QueryState(HWND hWnd);

// Waits until the window thread has handled no message for a while: the window
// system's own follow-up messages (activation, painting, resizing) are then over.
void WaitUntilSettled();

// Polls the window until it reports the state, or the deadline passes; gives the last state.
WinState WaitForState(HWND hWnd, WinState expected);

// Brings the window to the state and lets it settle; false when it did not get there.
bool SetState(HWND hWnd, WinState state);
