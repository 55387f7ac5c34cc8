#pragma once

// One of the compositor's windows, as either window-management protocol
// describes it: what the lookup compares and what a run's requests go to.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ShowTarget.h"

struct org_kde_plasma_window;
struct zwlr_foreign_toplevel_handle_v1;

struct NativeWindow {
    std::uint32_t number = 0;        // what its handle carries
    std::string appId;
    std::string title;
    ShowTarget state;                // shown, iconic or hidden; maximised; never "activated"
    bool fActive = false;
    std::size_t rank = 0;            // its place in the lookup's order, lowest first
    bool fGone = false;
    bool fXwayland = false;          // an X window, which the X11 layer reaches through Xwayland
    std::uint32_t pid = 0;           // its process, where the compositor tells it (KWin)
    org_kde_plasma_window* plasmaWindow = nullptr;
    zwlr_foreign_toplevel_handle_v1* toplevel = nullptr;
    std::int64_t swayConId = 0;      // sway's container, when its IPC tells it
};
