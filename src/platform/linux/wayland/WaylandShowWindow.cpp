// The Wayland half of ShowWindowAsync: a native window's state as the
// compositor's protocol lists it, and the requests that take it from there to a
// target state.

#include "ForeignToplevels.h"
#include "PlasmaWindows.h"
#include "WaylandLayer.h"
#include "WaylandSession.h"

namespace {

// The window the handle names, and its state as it was read.
struct WindowAsRead {
    const NativeWindow* window = nullptr;   // in the session's list; nullptr when the handle names none
    ShowTarget from;
};

WindowAsRead g_asRead;

// The one window the handle names: the window the run's lookup found, or the one
// window whose number it carries. A number that two windows share names neither,
// since it cannot say which one was meant.
const NativeWindow* WindowNamed(const WaylandSession& session, std::uint32_t handle)
{
    if (session.found != nullptr && WaylandHandle(session.found->number) == handle)
        return session.found;
    const NativeWindow* named = nullptr;
    for (const NativeWindow& window : session.windows) {
        if (window.fGone || window.number != WaylandNumber(handle))
            continue;
        if (named != nullptr)
            return nullptr;
        named = &window;
    }
    return named;
}

void SendChanges(WaylandSession& session, const WindowAsRead& asRead, const ShowTarget& to)
{
    switch (session.protocol) {
    case WindowProtocol::Plasma:
        SendPlasmaChanges(*asRead.window, asRead.from, to);
        return;
    case WindowProtocol::ForeignToplevel:
        SendForeignToplevelChanges(session.seat, *asRead.window, asRead.from, to);
        return;
    }
}

} // namespace

bool WaylandReadShowState(std::uint32_t handle, ShowTarget* state)
{
    g_asRead = {};
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr)
        return false;
    g_asRead.window = WindowNamed(*session, handle);
    if (g_asRead.window == nullptr)
        return false;
    g_asRead.from = g_asRead.window->state;
    g_asRead.from.activation = Activation::Leave;
    *state = g_asRead.from;
    return true;
}

// Waits (within the time limit) until the compositor has read the requests: it
// drops the requests of a client that has gone before it read them.
void WaylandSendShow(const ShowTarget& to)
{
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr || g_asRead.window == nullptr || !NeedsRequests(g_asRead.from, to))
        return;
    SendChanges(*session, g_asRead, to);
    g_asRead.from = to;
    AwaitCompositor(session->connection);
}
