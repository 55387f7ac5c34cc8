#pragma once

// KDE's org_kde_plasma_window_management (KWin): the windows it lists, and the
// state changes a run sends to one of them.

#include "WaylandSession.h"

// Listens to the manager from its bind on, so that no announcement is missed.
void ListenToPlasmaManager(org_kde_plasma_window_management* manager);

// Fills session.windows, topmost first; false when the compositor did not answer.
bool ListPlasmaWindows(WaylandSession& session);

// Queues the set_state requests that take the window from `from` to `to`.
// Hidden is minimised and kept out of the taskbar and the window switcher.
void SendPlasmaChanges(const NativeWindow& window, const ShowTarget& from, const ShowTarget& to);
