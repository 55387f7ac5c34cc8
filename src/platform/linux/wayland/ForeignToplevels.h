#pragma once

// wlroots' zwlr_foreign_toplevel_manager_v1 (sway, wayfire, labwc): the
// windows it lists, and the requests a run sends to one of them. On sway, whose
// IPC socket SWAYSOCK names, hidden means in the scratchpad.

#include <vector>

#include "NativeWindow.h"
#include "WaylandConnection.h"

struct zwlr_foreign_toplevel_manager_v1;

// Listens to the manager from its bind on, so that no announcement is missed.
void ListenToForeignToplevels(zwlr_foreign_toplevel_manager_v1* manager);

// Fills `windows`, newest first as the manager announces them, the active one
// ranked first; false when the compositor did not answer.
bool ListForeignToplevels(WaylandConnection& connection, std::vector<NativeWindow>& windows);

// Queues the requests that take the window from `from` to `to`; sway's IPC
// commands go out at once.
// An activation goes through `seat`, and is left out without one.
void SendForeignToplevelChanges(wl_seat* seat, const NativeWindow& window, const ShowTarget& from,
                                const ShowTarget& to);
