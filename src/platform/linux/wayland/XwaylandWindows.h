#pragma once

// Which of the windows a compositor lists are X windows, told from the X11
// layer's own listing of the class's X windows, where the compositor's list
// carries no mark of X (wlroots' list without sway's IPC: labwc, wayfire, phoc;
// KWin 6.7, which marks no window shadeable).

#include <vector>

#include "ListedXWindow.h"
#include "NativeWindow.h"

// Marks as X windows the listed windows that are one of the X windows: those of
// its process, when it tells its pid and a listed window carries the same (KWin
// gives each window's pid); else those that show what it shows: one of its
// WM_CLASS names as the app_id (labwc 0.8 gives the instance, labwc 0.20 the
// class), its title, and its state. A native window that shows all of that too
// cannot be told from such an X window, and is marked with it, so that no X
// window is ever taken for a native one.
void MarkXwaylandWindows(std::vector<NativeWindow>& windows, const std::vector<ListedXWindow>& xWindows);
