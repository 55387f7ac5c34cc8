#include "X11WindowState.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

std::optional<WindowState> g_found;

// A window of our own: a property change on it tells the server's time, which
// an activation request carries so that the manager can weigh it.
xcb_window_t RequestServerTime(XSession& session)
{
    const xcb_window_t clock = xcb_generate_id(session.connection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(session.connection, 0, clock, session.root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    xcb_change_property(session.connection, XCB_PROP_MODE_APPEND, clock, session.atoms._NET_WM_USER_TIME,
                        XCB_ATOM_CARDINAL, 32, 0, nullptr);
    return clock;
}

// Its PropertyNotify arrived before the replies that were asked for after it.
xcb_timestamp_t ServerTimeFrom(XSession& session, xcb_window_t clock)
{
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(session.connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == clock)
                time = notify->time;
        }
        std::free(event);
    }
    return time;
}

bool IsMaximisedAtom(const XSession& session, xcb_atom_t atom)
{
    return atom == session.atoms._NET_WM_STATE_MAXIMIZED_VERT ||
           atom == session.atoms._NET_WM_STATE_MAXIMIZED_HORZ;
}

void ReadNetWmState(XSession& session, const xcb_get_property_reply_t* reply, WindowState& result)
{
    std::size_t count = 0;
    const std::uint32_t* atoms = Card32Items(reply, XCB_ATOM_ATOM, &count);
    int maximised = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (IsMaximisedAtom(session, atoms[i]))
            ++maximised;
        else
            result.otherNetStates.push_back(atoms[i]);
    }
    result.from.fMaximised = maximised == 2;
}

void ReadShown(XSession& session, const xcb_get_property_reply_t* wmState,
               const xcb_get_window_attributes_reply_t& attributes, WindowState& result)
{
    const bool fUnmapped = attributes.map_state == XCB_MAP_STATE_UNMAPPED;
    std::uint32_t state = 0;
    if (!FirstCard32(wmState, session.atoms.WM_STATE, &state)) {
        // Without a window manager a mapped window is simply shown.
        result.from.shown = fUnmapped ? Shown::Withdrawn : Shown::Normal;
        return;
    }
    if (state == XCB_ICCCM_WM_STATE_ICONIC) {
        result.from.shown = Shown::Iconic;
        return;
    }
    // A normal window is mapped. Unmapped, it is being withdrawn and the manager
    // has not said so yet; or the manager that said it is gone.
    result.from.shown = state == XCB_ICCCM_WM_STATE_NORMAL && !fUnmapped ? Shown::Normal : Shown::Withdrawn;
    result.fWithdrawing = state == XCB_ICCCM_WM_STATE_NORMAL && fUnmapped && result.fManagerRuns;
}

// The window a client keeps its user time on, when it is one of its own: another
// client's window, or the root, is never written on for it.
xcb_window_t UserTimeWindowFrom(XSession& session, const xcb_get_property_reply_t* reply,
                                xcb_window_t window)
{
    xcb_window_t named = XCB_WINDOW_NONE;
    if (!FirstCard32(reply, XCB_ATOM_WINDOW, &named) || named == session.root ||
        !SameClient(session, named, window))
        return XCB_WINDOW_NONE;
    return named;
}

} // namespace

WindowStateRequests RequestWindowState(XSession& session, xcb_window_t window)
{
    xcb_connection_t* c = session.connection;
    const xcb_window_t clock = RequestServerTime(session);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &eventMask);
    return {window,
            clock,
            xcb_get_selection_owner(c, session.atoms.WM_Sn),
            xcb_get_window_attributes(c, window),
            RequestWmState(session, window),
            RequestProperty(session, window, session.atoms._NET_WM_STATE, XCB_ATOM_ATOM, 64),
            xcb_icccm_get_wm_hints(c, window),
            RequestProperty(session, window, session.atoms._NET_WM_USER_TIME_WINDOW, XCB_ATOM_WINDOW, 1)};
}

WindowState ReadWindowState(XSession& session, const WindowStateRequests& requests)
{
    xcb_connection_t* c = session.connection;
    const xcb_window_t window = requests.window;
    WindowState result;
    result.window = window;
    const XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, requests.attributes, nullptr));
    const PropertyReply wmState = ReadProperty(session, requests.wmState);
    const PropertyReply netState = ReadProperty(session, requests.netState);
    const PropertyReply userTime = ReadProperty(session, requests.userTime);
    const XReply<xcb_get_selection_owner_reply_t> manager(
        xcb_get_selection_owner_reply(c, requests.manager, nullptr));
    result.fManagerRuns = manager != nullptr && manager->owner != XCB_WINDOW_NONE;
    result.fHasHints = xcb_icccm_get_wm_hints_reply(c, requests.hints, &result.hints, nullptr) != 0;
    result.serverTime = ServerTimeFrom(session, requests.clock);
    // The root is no top-level window, and changing it would touch the whole screen.
    result.fExists = attributes != nullptr && window != session.root;
    if (!result.fExists)
        return result;
    ReadShown(session, wmState.get(), *attributes, result);
    ReadNetWmState(session, netState.get(), result);
    result.userTimeWindow = UserTimeWindowFrom(session, userTime.get(), window);
    return result;
}

void KeepFoundWindowState(WindowState state)
{
    g_found = std::move(state);
}

std::optional<WindowState> TakeFoundWindowState(xcb_window_t window)
{
    std::optional<WindowState> found = std::exchange(g_found, std::nullopt);
    if (!found || found->window != window)
        return std::nullopt;
    return found;
}
