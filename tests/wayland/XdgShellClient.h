#pragma once

// What the tests' own native windows share: the compositor's globals that an
// xdg-shell client draws with, and a shared-memory buffer to draw.

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

struct XdgShellGlobals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
};

// Connects to the compositor that WAYLAND_DISPLAY names and binds the globals
// (one round trip), answering the compositor's pings from then on; nullptr,
// with a line on standard error that starts with `program`, when there is no
// compositor or it lacks xdg-shell or wl_shm.
wl_display* ConnectXdgShellClient(const char* program, XdgShellGlobals& globals);

// A buffer of the size, filled with one colour; nullptr when none could be made.
wl_buffer* MakeShmBuffer(wl_shm* shm, int width, int height);
