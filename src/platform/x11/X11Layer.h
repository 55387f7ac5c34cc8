#pragma once

// The X11 layer's two window calls, which the Linux window system hands X
// windows to.

#include "window_system.h"

// The best top-level window whose WM_CLASS class is lpClassName; 0 when there is none.
HWND X11FindWindow(const char* lpClassName);

// Asks the window manager to change the X window's show state; never waits for it.
BOOL X11ShowWindowAsync(HWND hWnd, int nCmdShow);
