#pragma once

// The Wayland layer's two window calls, which the Linux window system hands
// native Wayland windows to.

#include "WaylandHandle.h"
#include "window_system.h"

// The best native window whose app_id is lpClassName, on the compositor that
// WAYLAND_DISPLAY names; 0 when there is none, or no compositor that lets a
// client manage other clients' windows.
HWND WaylandFindWindow(const char* lpClassName);

// Asks the compositor to change the native window's show state; never waits for it.
BOOL WaylandShowWindowAsync(HWND hWnd, int nCmdShow);
