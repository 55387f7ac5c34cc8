// The X11 half of ShowWindowAsync: the window's state (X11WindowState.h), read
// in the lookup's own batch when the window found is the topmost listed one and
// in a round trip of its own otherwise, and the requests that take the window
// from there to a target state, in an order that shows nothing in between (no
// restore before a maximise, no map before a hide). The window manager is
// waited for only where ICCCM asks it of a client, until a window being
// withdrawn is withdrawn (under mutter's frames client, until it is back on the
// root too), and where mutter would drop a request otherwise, until it has
// framed a window mapped maximised.

#include <xcb/xcb_icccm.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "ShowTarget.h"
#include "X11Layer.h"
#include "X11WindowState.h"
#include "XSession.h"

namespace {

// What the data of a _NET_WM_STATE or _NET_ACTIVE_WINDOW message says.
enum : std::uint32_t { kNetWmStateRemove = 0, kNetWmStateAdd = 1 };
// Asked for on the user's behalf, as a pager or a taskbar does.
constexpr std::uint32_t kSourcePager = 2;

// The window read last, which X11SendShow changes.
WindowState g_window;

// Reads the window's state in one round trip.
WindowState AskWindowState(XSession& session, xcb_window_t window)
{
    const WindowStateRequests requests = RequestWindowState(session, window);
    if (!AwaitReplies(session)) {
        WindowState unread;
        unread.window = window;
        return unread;
    }
    return ReadWindowState(session, requests);
}

// ---------------------------------------------------------------------------
// The requests.

void SendToRoot(XSession& session, const void* event)
{
    // ICCCM and EWMH both address the window manager through the root.
    xcb_send_event(session.connection, 0, session.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char*>(event));
}

void SendClientMessage(XSession& session, xcb_window_t window, xcb_atom_t type,
                       const std::uint32_t (&data)[5])
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data, sizeof data);
    SendToRoot(session, &message);
}

void Withdraw(XSession& session, const WindowState& state)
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
}

void Iconify(XSession& session, const WindowState& state)
{
    SendClientMessage(session, state.window, session.atoms.WM_CHANGE_STATE,
                      {XCB_ICCCM_WM_STATE_ICONIC, 0, 0, 0, 0});
}

// Mapping an iconic window is how ICCCM asks for it back.
void Deiconify(XSession& session, const WindowState& state)
{
    xcb_map_window(session.connection, state.window);
}

void RequestMaximised(XSession& session, const WindowState& state, const ShowTarget& to)
{
    SendClientMessage(session, state.window, session.atoms._NET_WM_STATE,
                      {to.fMaximised ? kNetWmStateAdd : kNetWmStateRemove, session.atoms._NET_WM_STATE_MAXIMIZED_VERT,
                       session.atoms._NET_WM_STATE_MAXIMIZED_HORZ, kSourcePager, 0});
}

void Activate(XSession& session, const WindowState& state)
{
    SendClientMessage(session, state.window, session.atoms._NET_ACTIVE_WINDOW,
                      {kSourcePager, state.serverTime, XCB_WINDOW_NONE, 0, 0});
}

// A client sets the state of its own withdrawn window in the property itself.
void WriteNetWmState(XSession& session, const WindowState& state, const ShowTarget& to)
{
    std::vector<xcb_atom_t> atoms = state.otherNetStates;
    if (to.fMaximised) {
        atoms.push_back(session.atoms._NET_WM_STATE_MAXIMIZED_VERT);
        atoms.push_back(session.atoms._NET_WM_STATE_MAXIMIZED_HORZ);
    }
    xcb_change_property(session.connection, XCB_PROP_MODE_REPLACE, state.window, session.atoms._NET_WM_STATE,
                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

// A withdrawn window carries the state it is mapped into: the manager reads
// WM_HINTS, _NET_WM_STATE and the user time at the map.
void MapWithdrawn(XSession& session, WindowState& state, const ShowTarget& to)
{
    const bool fIconic = to.shown == Shown::Iconic;
    const bool fHintsIconic = state.fHasHints && (state.hints.flags & XCB_ICCCM_WM_HINT_STATE) &&
                              state.hints.initial_state == XCB_ICCCM_WM_STATE_ICONIC;
    if (fIconic != fHintsIconic) {
        if (fIconic)
            xcb_icccm_wm_hints_set_iconic(&state.hints);
        else
            xcb_icccm_wm_hints_set_normal(&state.hints);
        xcb_icccm_set_wm_hints(session.connection, state.window, &state.hints);
    }
    if (to.fMaximised != state.from.fMaximised)
        WriteNetWmState(session, state, to);
    if (!Activates(to)) {
        const xcb_window_t timeWindow =
            state.userTimeWindow != XCB_WINDOW_NONE ? state.userTimeWindow : state.window;
        // A user time of 0 asks the manager not to give the new window the focus.
        const std::uint32_t zero = 0;
        xcb_change_property(session.connection, XCB_PROP_MODE_REPLACE, timeWindow,
                            session.atoms._NET_WM_USER_TIME, XCB_ATOM_CARDINAL, 32, 1, &zero);
    }
    xcb_map_window(session.connection, state.window);
    // Some managers (mutter among them) take the initial state from a window only
    // when they first see it, and bring it back at the size it had when they last
    // managed it: they are asked once more, as for a managed window, which changes
    // nothing where the map already did.
    if (fIconic)
        Iconify(session, state);
    RequestMaximised(session, state, to);
}

// The requests that take the window from the state read to the target, in an
// order that shows nothing in between: no map before a withdrawal, and a window
// is iconified before it loses its maximised state and gets its size before it
// comes back.
void SendChanges(XSession& session, WindowState& state, const ShowTarget& to)
{
    const ShowTarget& from = state.from;
    if (to.shown == Shown::Withdrawn) {
        if (from.shown == Shown::Withdrawn)
            return;
        // A toolkit (GTK) learns that its window is no longer maximised only while
        // it is managed, and puts the state it knows back at its next map; so the
        // manager is told in the same batch as the withdrawal.
        if (from.fMaximised != to.fMaximised)
            RequestMaximised(session, state, to);
        Withdraw(session, state);
        return;
    }
    if (from.shown == Shown::Withdrawn) {
        MapWithdrawn(session, state, to);
    } else {
        if (from.shown == Shown::Normal && to.shown == Shown::Iconic)
            Iconify(session, state);
        if (from.fMaximised != to.fMaximised) {
            RequestMaximised(session, state, to);
            // Some managers (jwm) bring an iconic window back when its size changes:
            // it is asked once more, which changes nothing where it stayed iconic.
            if (to.shown == Shown::Iconic)
                Iconify(session, state);
        }
        if (from.shown == Shown::Iconic && to.shown == Shown::Normal) {
            // fvwm (3 and 2.7) clears _NET_WM_STATE_HIDDEN only for a window that
            // comes back through _NET_ACTIVE_WINDOW, and keeps it for one that a
            // map brings back, so that a pager would go on showing the window
            // minimised: the activation goes first, and the map, for a manager
            // that does not bring a window back when activated, after it.
            if (Activates(to))
                Activate(session, state);
            Deiconify(session, state);
            return;
        }
    }
    if (Activates(to))
        Activate(session, state);
}

// mutter 48 and 51 (not 43) frame an X window through a client of their own
// (mutter-x11-frames), and show a window they are given only once its frame is
// made. mutter 48 drops the maximised state of a window that is not yet shown:
// the one it is mapped with, and a request that comes before it is shown. Where
// that client has run (its atom exists), such a window is asked once more when
// mutter has mapped it into its frame.
bool FramesLater(const XSession& session)
{
    return session.atoms._MUTTER_NEEDS_FRAME != XCB_ATOM_NONE;
}

void MaximiseOnceFramed(XSession& session, const WindowState& state, const ShowTarget& to)
{
    if (AwaitMapNotify(session, state.window))
        RequestMaximised(session, state, to);
    AwaitReplies(session);
}

// Waits, within the run's time limit, until the window is a child of the root
// again (or gone).
void AwaitBackOnRoot(XSession& session, xcb_window_t window)
{
    for (;;) {
        const xcb_query_tree_cookie_t cookie = xcb_query_tree(session.connection, window);
        if (!AwaitReplies(session))
            return;
        const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(session.connection, cookie, nullptr));
        if (tree == nullptr || tree->parent == session.root)
            return;
        if (!AwaitReparentNotify(session, window))
            return;
    }
}

// Waits, within the run's time limit, until the manager has withdrawn the
// window: WM_STATE says Withdrawn or is gone (ICCCM 4.1.4). Until then the
// window may not be mapped again, and it is neither among the manager's
// clients nor back on the root, where a lookup would find it. Where mutter's
// frames client has run, mutter takes the window out of its frame only after
// it has changed WM_STATE, and a lookup in between finds the window nowhere:
// there the wait lasts until the window is back on the root.
void AwaitWithdrawal(XSession& session, xcb_window_t window)
{
    for (;;) {
        const xcb_get_property_cookie_t cookie = RequestWmState(session, window);
        if (!AwaitReplies(session))
            return;
        std::uint32_t state = 0;
        if (!FirstCard32(ReadProperty(session, cookie).get(), session.atoms.WM_STATE, &state) ||
            state == XCB_ICCCM_WM_STATE_WITHDRAWN)
            break;
        if (!AwaitPropertyChange(session, window, session.atoms.WM_STATE))
            return;
    }
    if (FramesLater(session))
        AwaitBackOnRoot(session, window);
}

} // namespace

bool X11ReadShowState(std::uint32_t window, ShowTarget* state)
{
    XSession* session = OpenXSession();
    if (session == nullptr)
        return false;
    std::optional<WindowState> found = TakeFoundWindowState(window);
    g_window = found ? std::move(*found) : AskWindowState(*session, window);
    *state = g_window.from;
    return g_window.fExists;
}

// Waits (within the time limit) until the server has taken the requests: the
// server drops the requests of a client that has gone before it read them. A
// window that is withdrawn, or still being withdrawn before it is mapped again,
// is waited for too, and so is one that mutter frames later as it maps it maximised.
void X11SendShow(const ShowTarget& to)
{
    XSession* session = OpenXSession();
    if (session == nullptr || !g_window.fExists || !NeedsRequests(g_window.from, to))
        return;
    const bool fWithdraws = to.shown == Shown::Withdrawn;
    const bool fMapsMaximised =
        g_window.from.shown == Shown::Withdrawn && to.shown == Shown::Normal && to.fMaximised;
    if (!fWithdraws && g_window.fWithdrawing)
        AwaitWithdrawal(*session, g_window.window);
    SendChanges(*session, g_window, to);
    g_window.from = to;
    if (fWithdraws && g_window.fManagerRuns)
        AwaitWithdrawal(*session, g_window.window);
    else if (fMapsMaximised && FramesLater(*session))
        MaximiseOnceFramed(*session, g_window, to);
    else
        AwaitReplies(*session);
}
