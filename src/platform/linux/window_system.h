#pragma once

// The two Windows window calls, and the show commands they take, on Linux:
// native Wayland windows where the compositor lets a client manage them, and X
// windows, through Xwayland on a Wayland desktop.

// The show commands and the out-of-time report come from the layers' own
// headers, beneath both of them.
#include "shared/OutOfTimeReport.h"
#include "shared/ShowCommands.h"
#include "window_handle.h"

typedef int BOOL;

// Finds a top-level window whose class is lpClassName: a native Wayland window's
// app_id first, then an X window's WM_CLASS class; 0 when there is none.
HWND FindWindowA(const char* lpClassName, const char* lpWindowName);

// Asks the compositor or window manager to change the window's show state;
// never waits for it. The requests of a run leave together, at SendShowRequests.
BOOL ShowWindowAsync(HWND hWnd, int nCmdShow);

// Sends the requests that the ShowWindowAsync calls composed for the current
// window (at the run's end, or when the run turns to another window), and waits
// (within the run's budget) until the server has taken them.
void SendShowRequests();
