#pragma once

// The run's one connection to the Wayland compositor, opened when first
// needed, with the globals the layer binds, the compositor's windows as one of
// the two window-management protocols lists them, and a round trip bounded by
// the run's time budget.

#include <wayland-client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ShowTarget.h"

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

enum class WindowProtocol { Plasma, ForeignToplevel };

// One of the compositor's windows, as the protocol describes it.
struct NativeWindow {
    std::uint32_t number = 0;        // what its handle carries
    std::string appId;
    std::string title;
    ShowTarget state;                // shown, iconic or hidden; maximised; never "activated"
    bool fActive = false;
    std::size_t rank = 0;            // its place in the lookup's order, lowest first
    bool fGone = false;
    bool fXwayland = false;          // an X window, which the X11 layer reaches through Xwayland
    org_kde_plasma_window* plasmaWindow = nullptr;
    zwlr_foreign_toplevel_handle_v1* toplevel = nullptr;
    std::int64_t swayConId = 0;      // sway's container, when its IPC tells it
};

struct WaylandSession {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    WindowProtocol protocol = WindowProtocol::Plasma;
    org_kde_plasma_window_management* plasma = nullptr;
    std::uint32_t plasmaVersion = 0;    // the highest to bind, then the one bound
    zwlr_foreign_toplevel_manager_v1* foreignToplevels = nullptr;
    std::vector<NativeWindow> windows;
    // The window the run's lookup found: its handle names it in this run even
    // when another window's number is the same.
    const NativeWindow* found = nullptr;
};

// The session with its windows listed, or nullptr when WAYLAND_DISPLAY names
// no compositor that answers in time and offers one of the two protocols.
// Later calls give the same answer. The connection is a socket of the run's own
// to what WAYLAND_DISPLAY names; WAYLAND_SOCKET is never taken.
WaylandSession* OpenWaylandSession();

// Sends what is queued and handles the events that come back until the
// compositor has answered everything sent so far, within the run's budget.
// False when it did not answer in time or the connection broke; the session is
// then given up.
bool AwaitCompositor(WaylandSession& session);
