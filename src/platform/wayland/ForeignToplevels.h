#pragma once

// wlroots' zwlr_foreign_toplevel_manager_v1 (sway, wayfire, labwc): the
// windows it lists, and the requests a run sends to one of them. On sway, whose
// IPC socket SWAYSOCK names, hidden means in the scratchpad.

#include "WaylandSession.h"

// Listens to the manager from its bind on, so that no announcement is missed.
void ListenToForeignToplevels(zwlr_foreign_toplevel_manager_v1* manager);

// Fills session.windows, the active window first; false when the compositor did not answer.
bool ListForeignToplevels(WaylandSession& session);

// Queues the requests that take the window from `from` to `to`; sway's IPC
// commands go out at once.
void SendForeignToplevelChanges(WaylandSession& session, const NativeWindow& window, const ShowTarget& from,
                                const ShowTarget& to);
