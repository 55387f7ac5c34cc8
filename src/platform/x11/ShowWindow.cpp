// ShowWindowAsync over X11: each Windows show command becomes the ICCCM and EWMH
// requests that bring a window to the state Windows would give it.
//
// The window's state is read once, at the first request of the run; each
// request then records the state it asked for, so that the next request of the
// same run builds on it rather than on a state the window manager may not have
// reached yet. Nothing waits for the window manager.

#include <xcb/xcb_icccm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "XSession.h"
#include "window_system.h"

namespace {

enum class Shown { Withdrawn, Normal, Iconic };

struct WindowState {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool fExists = false;
    Shown shown = Shown::Withdrawn;
    bool fMaximised = false;
    std::vector<xcb_atom_t> otherNetStates;   // _NET_WM_STATE atoms other than the maximised pair
    bool fHasHints = false;
    xcb_icccm_wm_hints_t hints = {};
    xcb_window_t userTimeWindow = XCB_WINDOW_NONE;
    bool fMapPending = false;   // mapped from withdrawn by this run; the manager may not have it yet
};

WindowState g_state;

bool IsMaximisedAtom(const XSession& session, xcb_atom_t atom)
{
    return atom == session.ewmh._NET_WM_STATE_MAXIMIZED_VERT ||
           atom == session.ewmh._NET_WM_STATE_MAXIMIZED_HORZ;
}

void ReadNetWmState(XSession& session, xcb_get_property_cookie_t cookie, WindowState& state)
{
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_wm_state_reply(&session.ewmh, cookie, &atoms, nullptr))
        return;
    int maximised = 0;
    for (std::uint32_t i = 0; i < atoms.atoms_len; ++i) {
        if (IsMaximisedAtom(session, atoms.atoms[i]))
            ++maximised;
        else
            state.otherNetStates.push_back(atoms.atoms[i]);
    }
    state.fMaximised = maximised == 2;
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
}

Shown ShownFrom(xcb_get_property_reply_t* wmState, const xcb_get_window_attributes_reply_t& attributes)
{
    if (wmState != nullptr && wmState->format == 32 && xcb_get_property_value_length(wmState) >= 4) {
        switch (*static_cast<const std::uint32_t*>(xcb_get_property_value(wmState))) {
        case XCB_ICCCM_WM_STATE_NORMAL:
            // A normal window is mapped; an unmapped one carries the state of a manager
            // that has gone, and only a map shows it again.
            return attributes.map_state == XCB_MAP_STATE_UNMAPPED ? Shown::Withdrawn : Shown::Normal;
        case XCB_ICCCM_WM_STATE_ICONIC:
            return Shown::Iconic;
        default:
            return Shown::Withdrawn;
        }
    }
    // Without a window manager a mapped window is simply shown.
    return attributes.map_state == XCB_MAP_STATE_UNMAPPED ? Shown::Withdrawn : Shown::Normal;
}

// The window that carries the window's user time, if it names one of its own client's.
// Any client can name any window here, and the time is written there: another client's
// window, or the root, is never written on.
xcb_window_t UserTimeWindowFrom(const XSession& session, xcb_get_property_reply_t* reply, xcb_window_t window)
{
    xcb_window_t named = XCB_WINDOW_NONE;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        named = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    if (named == session.root || !SameClient(session, named, window))
        return XCB_WINDOW_NONE;
    return named;
}

// Reads the window's state in one round trip; fExists is false for a handle that names no
// window we may change.
WindowState ReadWindowState(XSession& session, xcb_window_t window)
{
    WindowState state;
    state.window = window;
    xcb_connection_t* c = session.connection;
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, window);
    const xcb_get_property_cookie_t wmStateCookie =
        xcb_get_property(c, 0, window, session.WM_STATE, session.WM_STATE, 0, 2);
    const xcb_get_property_cookie_t netStateCookie = xcb_ewmh_get_wm_state(&session.ewmh, window);
    const xcb_get_property_cookie_t hintsCookie = xcb_icccm_get_wm_hints(c, window);
    // xcb-ewmh reads this one as CARDINAL; EWMH and the toolkits write WINDOW.
    const xcb_get_property_cookie_t userTimeCookie = xcb_get_property(
        c, 0, window, session.ewmh._NET_WM_USER_TIME_WINDOW, XCB_ATOM_WINDOW, 0, 1);
    if (!AwaitReplies(session))
        return state;

    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    xcb_get_property_reply_t* wmState = xcb_get_property_reply(c, wmStateCookie, nullptr);
    // The root is no top-level window, and changing it would touch the whole screen.
    state.fExists = attributes != nullptr && window != session.root;
    if (state.fExists)
        state.shown = ShownFrom(wmState, *attributes);
    std::free(attributes);
    std::free(wmState);

    ReadNetWmState(session, netStateCookie, state);
    state.fHasHints = xcb_icccm_get_wm_hints_reply(c, hintsCookie, &state.hints, nullptr) != 0;
    state.userTimeWindow = UserTimeWindowFrom(session, xcb_get_property_reply(c, userTimeCookie, nullptr), window);
    return state;
}

void SendToRoot(XSession& session, const void* event)
{
    // ICCCM and EWMH both address the window manager through the root.
    xcb_send_event(session.connection, 0, session.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char*>(event));
}

void Withdraw(XSession& session, WindowState& state)
{
    xcb_unmap_window(session.connection, state.window);
    // The synthetic UnmapNotify also withdraws an iconic window, which a plain unmap leaves alone.
    char event[32] = {};
    xcb_unmap_notify_event_t unmap = {};
    unmap.response_type = XCB_UNMAP_NOTIFY;
    unmap.event = session.root;
    unmap.window = state.window;
    std::memcpy(event, &unmap, sizeof unmap);
    SendToRoot(session, event);
    state.shown = Shown::Withdrawn;
    state.fMapPending = false;
}

void Iconify(XSession& session, WindowState& state)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = state.window;
    message.type = session.WM_CHANGE_STATE;
    message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    SendToRoot(session, &message);
    state.shown = Shown::Iconic;
}

void WriteNetWmState(XSession& session, const WindowState& state)
{
    std::vector<xcb_atom_t> atoms = state.otherNetStates;
    if (state.fMaximised) {
        atoms.push_back(session.ewmh._NET_WM_STATE_MAXIMIZED_VERT);
        atoms.push_back(session.ewmh._NET_WM_STATE_MAXIMIZED_HORZ);
    }
    xcb_ewmh_set_wm_state(&session.ewmh, state.window, static_cast<std::uint32_t>(atoms.size()),
                          atoms.data());
}

void SetMaximised(XSession& session, WindowState& state, bool fMaximised)
{
    if (state.fMaximised == fMaximised)
        return;
    state.fMaximised = fMaximised;
    // A withdrawn window carries the state into its map, which writes the property; a
    // managed one asks the manager. Just after our own map, the manager may read either,
    // so both are given.
    if (state.fMapPending)
        WriteNetWmState(session, state);
    if (state.shown != Shown::Withdrawn) {
        xcb_ewmh_request_change_wm_state(
            &session.ewmh, session.screenNumber, state.window,
            fMaximised ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
            session.ewmh._NET_WM_STATE_MAXIMIZED_VERT, session.ewmh._NET_WM_STATE_MAXIMIZED_HORZ,
            XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    }
}

// Maps a withdrawn window into the given state, which the manager reads at the map.
void MapWithdrawn(XSession& session, WindowState& state, Shown shown, bool fActivate)
{
    const bool fIconic = shown == Shown::Iconic;
    const bool fHintsIconic = state.fHasHints && (state.hints.flags & XCB_ICCCM_WM_HINT_STATE) &&
                              state.hints.initial_state == XCB_ICCCM_WM_STATE_ICONIC;
    if (fIconic != fHintsIconic) {
        if (fIconic)
            xcb_icccm_wm_hints_set_iconic(&state.hints);
        else
            xcb_icccm_wm_hints_set_normal(&state.hints);
        xcb_icccm_set_wm_hints(session.connection, state.window, &state.hints);
        state.fHasHints = true;
    }
    WriteNetWmState(session, state);
    if (!fActivate) {
        const xcb_window_t timeWindow =
            state.userTimeWindow != XCB_WINDOW_NONE ? state.userTimeWindow : state.window;
        // A user time of 0 asks the manager not to give the new window the focus.
        xcb_ewmh_set_wm_user_time(&session.ewmh, timeWindow, 0);
    }
    xcb_map_window(session.connection, state.window);
    state.shown = shown;
    state.fMapPending = true;
}

void Deiconify(XSession& session, WindowState& state)
{
    // Mapping an iconic window is how ICCCM asks for it back.
    xcb_map_window(session.connection, state.window);
    state.shown = Shown::Normal;
}

void Activate(XSession& session, const WindowState& state)
{
    xcb_ewmh_request_change_active_window(&session.ewmh, session.screenNumber, state.window,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                          XCB_WINDOW_NONE);
}

void Minimise(XSession& session, WindowState& state)
{
    if (state.shown == Shown::Withdrawn)
        MapWithdrawn(session, state, Shown::Iconic, false);
    else if (state.shown == Shown::Normal)
        Iconify(session, state);
}

// Brings a hidden or iconic window back to normal, maximised or not.
void ShowNormally(XSession& session, WindowState& state, bool fMaximised, bool fActivate)
{
    SetMaximised(session, state, fMaximised);
    if (state.shown == Shown::Withdrawn)
        MapWithdrawn(session, state, Shown::Normal, fActivate);
    else if (state.shown == Shown::Iconic)
        Deiconify(session, state);
}

void Maximise(XSession& session, WindowState& state)
{
    ShowNormally(session, state, true, true);
    Activate(session, state);
}

// Restore, normal and default: an iconic window comes back as it was before,
// maximised or not; any other comes back to its normal size.
void Restore(XSession& session, WindowState& state)
{
    if (state.shown == Shown::Iconic)
        Deiconify(session, state);
    else
        ShowNormally(session, state, false, true);
    Activate(session, state);
}

// Show and show-no-activate: in its current state; an iconic window stays iconic.
void ShowAsItIs(XSession& session, WindowState& state, bool fActivate)
{
    if (state.shown == Shown::Iconic)
        return;
    if (state.shown == Shown::Withdrawn)
        MapWithdrawn(session, state, Shown::Normal, fActivate);
    if (fActivate)
        Activate(session, state);
}

void Apply(XSession& session, WindowState& state, int nCmdShow)
{
    switch (nCmdShow) {
    case SW_HIDE:
        Withdraw(session, state);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        Minimise(session, state);
        break;
    case SW_SHOWMAXIMIZED:
        Maximise(session, state);
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        Restore(session, state);
        break;
    case SW_SHOWNOACTIVATE:
        // In its most recent normal size, like SW_SHOWNORMAL, but not activated.
        ShowNormally(session, state, false, false);
        break;
    case SW_SHOW:
        ShowAsItIs(session, state, true);
        break;
    case SW_SHOWNA:
        ShowAsItIs(session, state, false);
        break;
    default:
        break;   // not a show command: nothing to do, as Windows refuses it
    }
}

} // namespace

BOOL ShowWindowAsync(HWND hWnd, int nCmdShow)
{
    XSession* session = OpenXSession();
    if (session == nullptr)
        return 0;
    if (g_state.window != hWnd || !g_state.fExists)
        g_state = ReadWindowState(*session, hWnd);
    if (!g_state.fExists)
        return 0;
    Apply(*session, g_state, nCmdShow);
    // Sent now; the session sees at exit that the server has taken them.
    return xcb_flush(session->connection) > 0;
}
