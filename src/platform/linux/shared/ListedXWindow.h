#pragma once

// An X window as a compositor's window list would show it: what the X11 layer
// reads of each managed X window, so that the Wayland layer can tell the
// compositor's Xwayland windows from its native ones where the list itself
// carries no mark of X (labwc, wayfire, phoc; KWin 6.7).

#include <cstdint>
#include <string>

struct ListedXWindow {
    std::string instance;    // WM_CLASS; a compositor gives one of the two as the app_id
    std::string className;
    std::string title;       // _NET_WM_NAME, or WM_NAME without it, as wlroots reads it
    bool fMaximised = false;
    bool fMinimised = false;
    bool fActive = false;    // _NET_ACTIVE_WINDOW
    std::uint32_t pid = 0;   // _NET_WM_PID, 0 without one
};
