#pragma once

// sway's IPC (the i3 protocol on the socket SWAYSOCK names): where hiding a
// window means moving it to the scratchpad, and how the layer tells which
// windows are there.

#include <vector>

#include "AnnouncementOrder.h"
#include "NativeWindow.h"

// Pairs each window (in the order the toplevel manager announced them) with
// sway's container for it, by app_id and title, and gives it what the
// container tells: its id, hidden when it lies in the scratchpad, an X window
// when it is Xwayland's. Gives the order of the announcement as the tree tells
// it (SwayTree.h), or the presumed one. Nothing changes without SWAYSOCK, when
// it names another compositor than the one on the Wayland connection
// `displayFd`, or when sway does not answer in time.
AnnouncementOrder PairWithSwayTree(std::vector<NativeWindow>& windows, int displayFd, AnnouncementOrder presumed);

// Moves the window's container to the scratchpad; false when sway's IPC is not
// to be had for it.
bool MoveToSwayScratchpad(const NativeWindow& window);
