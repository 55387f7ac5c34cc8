#pragma once

// The X11 layer's two window calls, which the Linux window system hands X
// windows to.

#include "ShowTarget.h"
#include "window_system.h"

// The best top-level window whose WM_CLASS class is lpClassName; 0 when there is none.
HWND X11FindWindow(const char* lpClassName);

// Reads the X window's show state, for the show requests of a run; false when the
// handle names no window that may be changed.
bool X11ReadShowState(HWND hWnd, ShowTarget* state);

// Sends the requests that take the window read last from its state to `to`,
// none when it is there already.
void X11SendShow(const ShowTarget& to);
