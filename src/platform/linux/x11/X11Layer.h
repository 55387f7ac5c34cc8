#pragma once

// The X11 layer's two window calls, which the Linux window system hands X
// windows to, and its listing of the X windows of a class, which tells the
// Wayland layer which of a compositor's windows are X windows.

#include <cstdint>
#include <vector>

#include "ListedXWindow.h"
#include "ShowTarget.h"

// The id of the best top-level window whose WM_CLASS class is lpClassName; 0
// when there is none.
std::uint32_t X11FindWindow(const char* lpClassName);

// Reads the show state of the X window with that id, for the show requests of
// a run; false when it names no window that may be changed.
bool X11ReadShowState(std::uint32_t window, ShowTarget* state);

// Sends the requests that take the window read last from its state to `to`,
// none when it is there already.
void X11SendShow(const ShowTarget& to);

// The managed X windows (those of the window manager's list) whose WM_CLASS
// instance or class is lpClassName, with what a compositor's window list shows
// of each; none without an X server.
std::vector<ListedXWindow> X11ListedWindows(const char* lpClassName);
