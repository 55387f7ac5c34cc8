#pragma once

// sway's IPC (the i3 protocol on the socket SWAYSOCK names): where hiding a
// window means moving it to the scratchpad, and how the layer tells which
// windows are there.

#include <vector>

#include "NativeWindow.h"

// Gives each window (listed newest first) sway's container for it, matched by
// app_id and title, and marks those in the scratchpad hidden and those of
// Xwayland as X windows. Nothing changes without SWAYSOCK, when it names
// another compositor than the one on the Wayland connection `displayFd`, or
// when sway does not answer in time.
void MarkSwayScratchpad(std::vector<NativeWindow>& windows, int displayFd);

// Moves the window's container to the scratchpad; false when sway's IPC is not
// to be had for it.
bool MoveToSwayScratchpad(const NativeWindow& window);
