#pragma once

// wlroots' zwlr_foreign_toplevel_manager_v1 (sway, wayfire, labwc, phoc): the
// windows it lists, and the requests a run sends to one of them. On sway, whose
// IPC socket SWAYSOCK names, hidden means in the scratchpad. Where the
// compositor offers ext_foreign_toplevel_list_v1 too, a window's handle carries
// its identifier there, so that it names the same window in every run.

#include <vector>

#include "NativeWindow.h"
#include "WaylandConnection.h"

struct ext_foreign_toplevel_list_v1;
struct zwlr_foreign_toplevel_manager_v1;

// Listen to the manager and to the ext list from their binds on, so that no
// announcement is missed.
void ListenToForeignToplevels(zwlr_foreign_toplevel_manager_v1* manager);
void ListenToToplevelList(ext_foreign_toplevel_list_v1* list);

// Fills `windows` in the order the manager announces them, the active one
// ranked first; false when the compositor did not answer.
bool ListForeignToplevels(WaylandConnection& connection, std::vector<NativeWindow>& windows);

// Queues the requests that take the window from `from` to `to`; sway's IPC
// commands go out at once.
// An activation goes through `seat`, and is left out without one.
void SendForeignToplevelChanges(wl_seat* seat, const NativeWindow& window, const ShowTarget& from,
                                const ShowTarget& to);
