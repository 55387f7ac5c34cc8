#pragma once

// The GNOME Shell layer's calls, which the Linux window system hands native
// windows to on GNOME Wayland, where mutter lets no client manage another's
// windows and vordelan's Shell extension does it instead. The handles are the
// extension's, in the native Wayland handle range.

#include <cstdint>

#include "ShowTarget.h"

// Whether the session bus answers in time and vordelan's extension owns its
// name there.
bool GnomeShellExtensionPresent();

// The handle of the extension's choice among the windows of class
// lpClassName; 0 when there is none or the extension did not answer in time.
std::uint32_t GnomeFindWindow(const char* lpClassName);

// Reads the show state of the window with that handle, for the show requests
// of a run; false when it names no window of the Shell's.
bool GnomeReadShowState(std::uint32_t handle, ShowTarget* state);

// Sends the one call that takes the window read last from its state to `to`,
// none when it is there already.
void GnomeSendShow(const ShowTarget& to);
