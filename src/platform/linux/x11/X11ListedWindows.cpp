// The managed X windows of a class with what a compositor's window list shows
// of each, and its pid (which KWin gives), so that the Wayland layer can tell
// which of the windows it lists are X windows.

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "WordMatch.h"
#include "X11Layer.h"
#include "XSession.h"

namespace {

// wlroots reads at most this much of a title; a longer one is cut alike.
constexpr std::uint32_t kTitleLength = 1024;   // in 32-bit units, as X counts them

struct ListingRequests {
    static constexpr std::size_t kRequests = 6;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_get_property_cookie_t netState;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t pid;
};

ListingRequests RequestListing(XSession& session, xcb_window_t window)
{
    return {RequestClass(session, window),
            RequestProperty(session, window, session.atoms._NET_WM_NAME, session.atoms.UTF8_STRING, kTitleLength),
            RequestProperty(session, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleLength),
            RequestProperty(session, window, session.atoms._NET_WM_STATE, XCB_ATOM_ATOM, 64),
            RequestWmState(session, window),
            RequestProperty(session, window, session.atoms._NET_WM_PID, XCB_ATOM_CARDINAL, 1)};
}

// A text property's bytes up to the first zero byte, as wlroots copies them.
std::string TextOf(const xcb_get_property_reply_t* reply)
{
    if (reply == nullptr || reply->format != 8)
        return {};
    const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply)),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    return std::string(value.substr(0, value.find('\0')));
}

// The title as wlroots takes it: _NET_WM_NAME when the window has one, else WM_NAME
// when it is Latin-1 or UTF-8 text.
std::string TitleOf(const XSession& session, const xcb_get_property_reply_t* netWmName,
                    const xcb_get_property_reply_t* wmName)
{
    if (netWmName != nullptr && netWmName->type == session.atoms.UTF8_STRING)
        return TextOf(netWmName);
    if (wmName != nullptr && (wmName->type == XCB_ATOM_STRING || wmName->type == session.atoms.UTF8_STRING))
        return TextOf(wmName);
    return {};
}

bool HasBothMaximised(const XSession& session, const xcb_get_property_reply_t* netState)
{
    std::size_t count = 0;
    const std::uint32_t* atoms = Card32Items(netState, XCB_ATOM_ATOM, &count);
    const std::span<const std::uint32_t> states(atoms, count);
    return std::find(states.begin(), states.end(), session.atoms._NET_WM_STATE_MAXIMIZED_VERT) != states.end() &&
           std::find(states.begin(), states.end(), session.atoms._NET_WM_STATE_MAXIMIZED_HORZ) != states.end();
}

// Adds the window when either of its WM_CLASS names is the class.
void ReadListing(XSession& session, const ListingRequests& requests, xcb_window_t window, xcb_window_t active,
                 const char* lpClassName, std::vector<ListedXWindow>& windows)
{
    const PropertyReply wmClass = ReadProperty(session, requests.wmClass);
    const PropertyReply netWmName = ReadProperty(session, requests.netWmName);
    const PropertyReply wmName = ReadProperty(session, requests.wmName);
    const PropertyReply netState = ReadProperty(session, requests.netState);
    const PropertyReply wmState = ReadProperty(session, requests.wmState);
    const PropertyReply pid = ReadProperty(session, requests.pid);
    std::string_view instance;
    std::string_view className;
    if (!ReadClassNames(wmClass.get(), &instance, &className))
        return;
    // The names end in a zero byte inside the value.
    if (!WordEquals(instance.data(), lpClassName) && !WordEquals(className.data(), lpClassName))
        return;
    ListedXWindow listed;
    listed.instance = instance;
    listed.className = className;
    listed.title = TitleOf(session, netWmName.get(), wmName.get());
    listed.fMaximised = HasBothMaximised(session, netState.get());
    std::uint32_t state = 0;
    listed.fMinimised = FirstCard32(wmState.get(), session.atoms.WM_STATE, &state) &&
                        state == XCB_ICCCM_WM_STATE_ICONIC;
    listed.fActive = window == active;
    FirstCard32(pid.get(), XCB_ATOM_CARDINAL, &listed.pid);
    windows.push_back(std::move(listed));
}

} // namespace

std::vector<ListedXWindow> X11ListedWindows(const char* lpClassName)
{
    std::vector<ListedXWindow> windows;
    XSession* session = OpenXSession();
    if (session == nullptr)
        return windows;
    const xcb_get_property_cookie_t stackingCookie =
        RequestProperty(*session, session->root, session->atoms._NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW,
                        kMaxListedClients);
    const xcb_get_property_cookie_t activeCookie =
        RequestProperty(*session, session->root, session->atoms._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1);
    if (!AwaitReplies(*session))
        return windows;
    const PropertyReply stacking = ReadProperty(*session, stackingCookie);
    const PropertyReply activeReply = ReadProperty(*session, activeCookie);
    std::uint32_t active = XCB_WINDOW_NONE;
    FirstCard32(activeReply.get(), XCB_ATOM_WINDOW, &active);
    std::size_t count = 0;
    const std::uint32_t* listed = Card32Items(stacking.get(), XCB_ATOM_WINDOW, &count);
    constexpr std::size_t kWindowsPerBatch = kRequestsPerBatch / ListingRequests::kRequests;
    for (std::size_t first = 0; first < count; first += kWindowsPerBatch) {
        const std::size_t end = std::min(count, first + kWindowsPerBatch);
        std::vector<ListingRequests> requests;
        for (std::size_t i = first; i < end; ++i)
            requests.push_back(RequestListing(*session, listed[i]));
        if (!AwaitReplies(*session))
            return windows;
        for (std::size_t i = first; i < end; ++i)
            ReadListing(*session, requests[i - first], listed[i], active, lpClassName, windows);
    }
    return windows;
}
