#pragma once

// The Wayland layer's two window calls, which the Linux window system hands
// native Wayland windows to.

#include <vector>

#include "ListedXWindow.h"
#include "ShowTarget.h"
#include "WaylandHandle.h"

// The best native window whose app_id is lpClassName, on the compositor that
// WAYLAND_DISPLAY names; 0 when there is none, or no compositor that lets a
// client manage other clients' windows.
std::uint32_t WaylandFindWindow(const char* lpClassName);

// Whether the compositor lists windows whose app_id is lpClassName with no mark
// of which are X windows (wlroots' list, without sway's IPC to tell; KWin 6.7's,
// which marks no window shadeable), so that the X11 layer's own windows must
// tell them, before the lookup.
bool WaylandNeedsListedXWindows(const char* lpClassName);

// Takes the listed windows that are one of these X windows (by the pid, where
// the compositor gives it, else by what they show) for X windows, which the
// lookup leaves to the X11 layer.
void WaylandMarkListedXWindows(const std::vector<ListedXWindow>& xWindows);

// Reads the native window's show state, for the show requests of a run; false
// when the handle names no window of the compositor.
bool WaylandReadShowState(std::uint32_t handle, ShowTarget* state);

// Sends the requests that take the window read last from its state to `to`,
// none when it is there already.
void WaylandSendShow(const ShowTarget& to);

// Whether WAYLAND_DISPLAY names a compositor at all.
bool WaylandCompositorNamed();

// Whether the compositor that WAYLAND_DISPLAY names answers and offers one of
// the two window-management protocols (GNOME's mutter offers neither).
bool WaylandManagesWindows();
