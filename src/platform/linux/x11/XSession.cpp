#include "XSession.h"

#include "QuietStandardError.h"
#include "RunBudget.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <string>

namespace {

XSession g_session;
enum class SessionState { Unopened, Open, Unavailable } g_sessionState = SessionState::Unopened;

void MarkSessionUnavailable()
{
    // The connection is left as it is: nothing more is sent on it, and ending
    // the process closes it.
    g_sessionState = SessionState::Unavailable;
}

// xcb_connect waits without limit for a server that accepts the connection but
// never answers (a stopped one), and no poll can be put around its wait: the
// run's timer bounds it instead, and ends the run should the time run out. It
// writes a refusing server's reason to standard error, which is quieted for it.
xcb_connection_t* ConnectInTime(int* screenNumber)
{
    if (!ArmRunTimer())
        return nullptr;
    QuietStandardError();
    xcb_connection_t* connection = xcb_connect(nullptr, screenNumber);
    RestoreStandardError();
    DisarmRunTimer();
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

// Every atom of XAtoms, by name.
struct AtomName {
    xcb_atom_t XAtoms::*atom;
    const char* name;
};
const AtomName kAtomNames[] = {
    {&XAtoms::WM_STATE, "WM_STATE"},
    {&XAtoms::WM_CHANGE_STATE, "WM_CHANGE_STATE"},
    {&XAtoms::WM_CLIENT_LEADER, "WM_CLIENT_LEADER"},
    {&XAtoms::_NET_CLIENT_LIST_STACKING, "_NET_CLIENT_LIST_STACKING"},
    {&XAtoms::_NET_WM_STATE, "_NET_WM_STATE"},
    {&XAtoms::_NET_WM_STATE_MAXIMIZED_VERT, "_NET_WM_STATE_MAXIMIZED_VERT"},
    {&XAtoms::_NET_WM_STATE_MAXIMIZED_HORZ, "_NET_WM_STATE_MAXIMIZED_HORZ"},
    {&XAtoms::_NET_ACTIVE_WINDOW, "_NET_ACTIVE_WINDOW"},
    {&XAtoms::_NET_WM_USER_TIME, "_NET_WM_USER_TIME"},
    {&XAtoms::_NET_WM_USER_TIME_WINDOW, "_NET_WM_USER_TIME_WINDOW"},
    {&XAtoms::_NET_WM_NAME, "_NET_WM_NAME"},
    {&XAtoms::_NET_WM_PID, "_NET_WM_PID"},
    {&XAtoms::UTF8_STRING, "UTF8_STRING"},
};
constexpr std::size_t kAtomCount = sizeof kAtomNames / sizeof kAtomNames[0];

xcb_intern_atom_cookie_t RequestAtom(XSession& session, const std::string& name)
{
    return xcb_intern_atom(session.connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
}

// An atom that only tells whether some client has made it: it is not made here.
xcb_intern_atom_cookie_t RequestAtomIfMade(XSession& session, const std::string& name)
{
    return xcb_intern_atom(session.connection, 1, static_cast<std::uint16_t>(name.size()), name.data());
}

xcb_atom_t AtomOf(XSession& session, xcb_intern_atom_cookie_t cookie)
{
    const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(session.connection, cookie, nullptr));
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool InternAtoms(XSession& session, int screenNumber)
{
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (std::size_t i = 0; i < kAtomCount; ++i)
        cookies[i] = RequestAtom(session, kAtomNames[i].name);
    const xcb_intern_atom_cookie_t selection = RequestAtom(session, "WM_S" + std::to_string(screenNumber));
    const xcb_intern_atom_cookie_t needsFrame = RequestAtomIfMade(session, "_MUTTER_NEEDS_FRAME");
    if (!AwaitReplies(session))
        return false;
    session.atoms.WM_Sn = AtomOf(session, selection);
    session.atoms._MUTTER_NEEDS_FRAME = AtomOf(session, needsFrame);
    bool fAll = true;
    for (std::size_t i = 0; i < kAtomCount; ++i) {
        session.atoms.*kAtomNames[i].atom = AtomOf(session, cookies[i]);
        fAll = fAll && session.atoms.*kAtomNames[i].atom != XCB_ATOM_NONE;
    }
    return fAll;
}

bool Open(XSession& session)
{
    int screenNumber = 0;
    session.connection = ConnectInTime(&screenNumber);
    if (session.connection == nullptr)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(session.connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return false;
    session.root = screens.data->root;
    return InternAtoms(session, screenNumber);
}

// Waits, within what is left of the budget, until the server has sent more;
// false once the time is spent or the connection has broken.
bool AwaitInput(XSession& session)
{
    return !xcb_connection_has_error(session.connection) &&
           PollWithinBudget(xcb_get_file_descriptor(session.connection), POLLIN);
}

// Waits, within what is left of the budget, for an event that matches; the
// others are passed over.
template <typename Matches>
bool AwaitEvent(XSession& session, Matches matches)
{
    if (g_sessionState != SessionState::Open || xcb_flush(session.connection) <= 0)
        return false;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(session.connection)) {
            const bool fMatch = matches(event);
            std::free(event);
            if (fMatch)
                return true;
        }
        if (!AwaitInput(session))
            return false;
    }
}

} // namespace

XSession* OpenXSession()
{
    if (g_sessionState == SessionState::Unopened) {
        g_sessionState = SessionState::Open;
        if (!Open(g_session))
            MarkSessionUnavailable();
    }
    return g_sessionState == SessionState::Open ? &g_session : nullptr;
}

bool AwaitPropertyChange(XSession& session, xcb_window_t window, xcb_atom_t property)
{
    return AwaitEvent(session, [&](const xcb_generic_event_t* event) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        return (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window &&
               notify->atom == property;
    });
}

bool AwaitMapNotify(XSession& session, xcb_window_t window)
{
    return AwaitEvent(session, [&](const xcb_generic_event_t* event) {
        const auto* notify = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        return (event->response_type & 0x7f) == XCB_MAP_NOTIFY && notify->window == window;
    });
}

bool AwaitReparentNotify(XSession& session, xcb_window_t window)
{
    return AwaitEvent(session, [&](const xcb_generic_event_t* event) {
        const auto* notify = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        return (event->response_type & 0x7f) == XCB_REPARENT_NOTIFY && notify->window == window;
    });
}

bool AwaitReplies(XSession& session)
{
    if (g_sessionState != SessionState::Open)
        return false;
    // Replies come in order: once this one is in, every earlier one is too.
    const xcb_get_input_focus_cookie_t marker = xcb_get_input_focus(session.connection);
    if (xcb_flush(session.connection) <= 0) {
        MarkSessionUnavailable();
        return false;
    }
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(session.connection, marker.sequence, &reply, &error) != 0) {
            const bool fAnswered = reply != nullptr;
            std::free(reply);
            std::free(error);
            if (!fAnswered)
                MarkSessionUnavailable();
            return fAnswered;
        }
        if (!AwaitInput(session)) {
            MarkSessionUnavailable();
            return false;
        }
    }
}

xcb_get_property_cookie_t RequestProperty(XSession& session, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type, std::uint32_t length)
{
    return xcb_get_property(session.connection, 0, window, property, type, 0, length);
}

xcb_get_property_cookie_t RequestWmState(XSession& session, xcb_window_t window)
{
    // The state and the icon window; only the state is read.
    return RequestProperty(session, window, session.atoms.WM_STATE, session.atoms.WM_STATE, 2);
}

xcb_get_property_cookie_t RequestClass(XSession& session, xcb_window_t window)
{
    // WM_CLASS is two short names; a longer value is cut and so is read as no class.
    constexpr std::uint32_t kClassLength = 1024;   // in 32-bit units, as X counts them
    return RequestProperty(session, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kClassLength);
}

PropertyReply ReadProperty(XSession& session, xcb_get_property_cookie_t cookie)
{
    return PropertyReply(xcb_get_property_reply(session.connection, cookie, nullptr));
}

const std::uint32_t* Card32Items(const xcb_get_property_reply_t* reply, xcb_atom_t type,
                                 std::size_t* count)
{
    *count = 0;
    if (reply == nullptr || reply->type != type || reply->format != 32)
        return nullptr;
    *count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
    return static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
}

bool FirstCard32(const xcb_get_property_reply_t* reply, xcb_atom_t type, std::uint32_t* value)
{
    std::size_t count = 0;
    const std::uint32_t* items = Card32Items(reply, type, &count);
    if (count == 0)
        return false;
    *value = items[0];
    return true;
}

bool ReadClassNames(const xcb_get_property_reply_t* reply, std::string_view* instance, std::string_view* className)
{
    if (reply == nullptr || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return false;
    const char* value = static_cast<const char*>(xcb_get_property_value(reply));
    const std::size_t length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    const std::string_view names(value, length);
    const std::size_t instanceEnd = names.find('\0');
    const std::size_t classEnd = names.find('\0', instanceEnd + 1);
    if (instanceEnd == std::string_view::npos || classEnd == std::string_view::npos)
        return false;
    *instance = names.substr(0, instanceEnd);
    *className = names.substr(instanceEnd + 1, classEnd - instanceEnd - 1);
    return true;
}

bool SameClient(const XSession& session, xcb_window_t a, xcb_window_t b)
{
    const std::uint32_t mask = xcb_get_setup(session.connection)->resource_id_mask;
    return (a & ~mask) == (b & ~mask);
}
