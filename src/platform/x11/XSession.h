#pragma once

// The run's one connection to the X server, opened when first needed.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

struct XSession {
    xcb_connection_t* connection;
    int screenNumber;
    xcb_window_t root;
    xcb_ewmh_connection_t ewmh;
    xcb_atom_t WM_STATE;
    xcb_atom_t WM_CHANGE_STATE;
    xcb_atom_t WM_CLIENT_LEADER;
};

// The session, or nullptr when no X server answers (no DISPLAY, no server, a
// server that does not reply in time). Later calls give the same answer. When
// the process ends, it waits (within the time limit) until the server has taken
// every request sent.
XSession* OpenXSession();

// Waits, within the run's time limit, until every reply asked for so far has
// arrived, so that reading them cannot block. False when the server did not
// answer in time or the connection broke; the session is then given up.
bool AwaitReplies(XSession& session);

// Whether two windows belong to the same client: the server gives each client its own
// range of ids, above the bits of the resource mask.
bool SameClient(const XSession& session, xcb_window_t a, xcb_window_t b);
