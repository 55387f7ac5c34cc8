#pragma once

// KDE's org_kde_plasma_window_management (KWin): the windows it lists, and the
// state changes a run sends to one of them.

#include <cstdint>
#include <vector>

#include "NativeWindow.h"
#include "WaylandConnection.h"

struct org_kde_plasma_window_management;

// Listens to the manager from its bind on, so that no announcement is missed.
void ListenToPlasmaManager(org_kde_plasma_window_management* manager);

// Fills `windows` from the manager bound at `version`, in the order the manager
// announced them, each ranked by its place from the top of the stacking order;
// false when the compositor did not answer.
bool ListPlasmaWindows(WaylandConnection& connection, org_kde_plasma_window_management* manager,
                       std::uint32_t version, std::vector<NativeWindow>& windows);

// Destroys the window objects the listing made, so that the compositor keeps
// none of the client's once the run ends; the windows are not used again.
void ReleasePlasmaWindows(std::vector<NativeWindow>& windows);

// Queues the set_state requests that take the window from `from` to `to`.
// Hidden is minimised and kept out of the taskbar and the window switcher.
void SendPlasmaChanges(const NativeWindow& window, const ShowTarget& from, const ShowTarget& to);
