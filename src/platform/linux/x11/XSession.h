#pragma once

// The run's one connection to the X server, opened when first needed, and the
// few things every request of the layer shares: the atoms, the time budget, and
// how a property is asked for and read back.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

// The atoms the layer uses, interned in one batch when the session opens.
struct XAtoms {
    xcb_atom_t WM_STATE;
    xcb_atom_t WM_CHANGE_STATE;
    xcb_atom_t WM_CLIENT_LEADER;
    xcb_atom_t _NET_CLIENT_LIST_STACKING;
    xcb_atom_t _NET_WM_STATE;
    xcb_atom_t _NET_WM_STATE_MAXIMIZED_VERT;
    xcb_atom_t _NET_WM_STATE_MAXIMIZED_HORZ;
    xcb_atom_t _NET_ACTIVE_WINDOW;
    xcb_atom_t _NET_WM_USER_TIME;
    xcb_atom_t _NET_WM_USER_TIME_WINDOW;
    xcb_atom_t _NET_WM_NAME;
    xcb_atom_t _NET_WM_PID;
    xcb_atom_t UTF8_STRING;
    xcb_atom_t WM_Sn;   // the selection that the window manager of our screen owns
    // XCB_ATOM_NONE unless mutter's frames client (mutter 48 and 51, not 43) has made it.
    xcb_atom_t _MUTTER_NEEDS_FRAME;
};

struct XSession {
    xcb_connection_t* connection;
    xcb_window_t root;
    XAtoms atoms;
};

// The session, or nullptr when no X server answers (no DISPLAY, no server, a
// server that does not reply in time). Later calls give the same answer.
XSession* OpenXSession();

// Waits, within the run's time limit, until every reply asked for so far has
// arrived, so that reading them cannot block. False when the server did not
// answer in time or the connection broke; the session is then given up.
bool AwaitReplies(XSession& session);

// Waits, within the run's time limit, for a PropertyNotify of the property on
// the window (whose PropertyChange events the caller selected); other events
// are passed over. False when none came in time.
bool AwaitPropertyChange(XSession& session, xcb_window_t window, xcb_atom_t property);

// The same for a MapNotify of the window (whose StructureNotify events the
// caller selected): the window manager has mapped it.
bool AwaitMapNotify(XSession& session, xcb_window_t window);

// The same for a ReparentNotify of the window: it has a new parent.
bool AwaitReparentNotify(XSession& session, xcb_window_t window);

// Whether two windows belong to the same client: the server gives each client its
// own range of ids, above the bits of the resource mask.
bool SameClient(const XSession& session, xcb_window_t a, xcb_window_t b);

// At most this many requests go out before their replies are awaited: a batch
// stays far below what the socket holds, so a server that stops reading cannot
// block a write past the time limit.
constexpr std::size_t kRequestsPerBatch = 512;

// No desktop has this many windows: a longer client list is no window manager's
// but some client's.
constexpr std::uint32_t kMaxListedClients = 65536;

// Replies are malloc'ed by xcb.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeReply>;
using PropertyReply = XReply<xcb_get_property_reply_t>;

// The first `length` 32-bit items of a window property of the given type.
xcb_get_property_cookie_t RequestProperty(XSession& session, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type, std::uint32_t length);
xcb_get_property_cookie_t RequestWmState(XSession& session, xcb_window_t window);
xcb_get_property_cookie_t RequestClass(XSession& session, xcb_window_t window);
PropertyReply ReadProperty(XSession& session, xcb_get_property_cookie_t cookie);

// The property's value as 32-bit items: nullptr (and a count of 0) unless the
// reply has the type asked for and format 32. Another client writes these
// values, so nothing else about them is trusted.
const std::uint32_t* Card32Items(const xcb_get_property_reply_t* reply, xcb_atom_t type,
                                 std::size_t* count);
bool FirstCard32(const xcb_get_property_reply_t* reply, xcb_atom_t type, std::uint32_t* value);

// WM_CLASS's two names: the instance and then the class, each ending in a zero
// byte. Another client writes it, so false unless both end inside the value.
bool ReadClassNames(const xcb_get_property_reply_t* reply, std::string_view* instance, std::string_view* className);
