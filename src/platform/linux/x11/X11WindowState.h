#pragma once

// A window's show state as ICCCM and EWMH tell it, asked for in one batch and
// read once the batch's replies are in; and the state that the lookup read of
// the window it found, which the show of the same run takes instead of asking
// again.

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <optional>
#include <vector>

#include "ShowTarget.h"
#include "XSession.h"

// The window as it was read: its show state, and what the requests that change
// it need to know.
struct WindowState {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool fExists = false;
    ShowTarget from;
    std::vector<xcb_atom_t> otherNetStates;   // _NET_WM_STATE atoms other than the maximised pair
    bool fHasHints = false;
    xcb_icccm_wm_hints_t hints = {};
    xcb_window_t userTimeWindow = XCB_WINDOW_NONE;
    xcb_timestamp_t serverTime = XCB_CURRENT_TIME;
    bool fManagerRuns = false;
    bool fWithdrawing = false;   // unmapped, but the manager has not yet said it is withdrawn
};

// What is asked of the server to read a window's state.
struct WindowStateRequests {
    xcb_window_t window;
    xcb_window_t clock;   // a window of our own whose property change tells the server's time
    xcb_get_selection_owner_cookie_t manager;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t netState;
    xcb_get_property_cookie_t hints;
    xcb_get_property_cookie_t userTime;
};

// Asks for the window's state, and first selects its PropertyChange and
// StructureNotify events, so that no change of WM_STATE and no map by the
// manager after the read goes unseen.
WindowStateRequests RequestWindowState(XSession& session, xcb_window_t window);

// Reads every reply of the requests, once AwaitReplies has seen them in;
// fExists is false for a handle that names no window we may change.
WindowState ReadWindowState(XSession& session, const WindowStateRequests& requests);

// Keeps the state that the lookup read of the window it found.
void KeepFoundWindowState(WindowState state);

// The state that the lookup kept, when it is this window's; it is given once,
// and dropped either way, since the run's requests are about to change it.
std::optional<WindowState> TakeFoundWindowState(xcb_window_t window);
