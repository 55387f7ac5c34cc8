#pragma once

// A connection to the Wayland compositor: a socket of the run's own to what
// WAYLAND_DISPLAY names, and the round trip that every step of the layer waits
// for, both bounded by the run's time budget.

#include "WaylandClient.h"

struct WaylandConnection {
    wl_display* display = nullptr;
    bool fGivenUp = false;   // a wait failed: nothing more is sent on it
};

// The compositor's name as WAYLAND_DISPLAY gives it; nullptr when none is named.
const char* CompositorName();

// Connects to the compositor that WAYLAND_DISPLAY names; false when there is
// none, or it does not accept in time. WAYLAND_SOCKET is never taken.
bool ConnectToCompositor(WaylandConnection& connection);

// Sends what is queued and handles the events that come back until the
// compositor has answered everything sent so far, within the run's budget.
// False when it did not answer in time or the connection broke; the connection
// is then given up.
bool AwaitCompositor(WaylandConnection& connection);

// Whether the compositor closed the connection, as KWin does when one of its
// messages passes libwayland's size limit.
bool ClosedByCompositor(const WaylandConnection& connection);
