#pragma once

// The run's Wayland session, opened when first needed: the connection, the
// globals the layer binds, which of the two window-management protocols the
// compositor offers, and its windows as that protocol lists them.

#include <cstdint>
#include <vector>

#include "NativeWindow.h"
#include "WaylandConnection.h"

struct org_kde_plasma_window_management;
struct zwlr_foreign_toplevel_manager_v1;

enum class WindowProtocol { Plasma, ForeignToplevel };

struct WaylandSession {
    WaylandConnection connection;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    WindowProtocol protocol = WindowProtocol::Plasma;
    org_kde_plasma_window_management* plasma = nullptr;
    std::uint32_t plasmaVersion = 0;    // the highest to bind on KWin 5, then the one bound
    zwlr_foreign_toplevel_manager_v1* foreignToplevels = nullptr;
    // The ext toplevel list's global, bound beside foreign-toplevel only (KWin
    // is asked nothing more); 0 when not offered, as libwayland numbers globals from 1.
    std::uint32_t toplevelList = 0;
    std::vector<NativeWindow> windows;
    // The window the run's lookup found: its handle names it in this run even
    // when another window's number is the same.
    const NativeWindow* found = nullptr;
};

// The session with its windows listed, or nullptr when WAYLAND_DISPLAY names
// no compositor that answers in time and offers one of the two protocols, or
// the compositor stopped answering since. Later calls give the same answer.
WaylandSession* OpenWaylandSession();
