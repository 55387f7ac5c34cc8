// The Wayland half of ShowWindowAsync: a native window's state as the
// compositor's protocol lists it, and the requests that take it from there to a
// target state.

#include "ForeignToplevels.h"
#include "PlasmaWindows.h"
#include "WaylandLayer.h"
#include "WaylandSession.h"

namespace {

// The window as it was read.
struct PendingShow {
    const NativeWindow* window = nullptr;   // in the session's list; nullptr when the handle names none
    ShowTarget from;
};

PendingShow g_pending;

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

void SendChanges(WaylandSession& session, const PendingShow& pending, const ShowTarget& to)
{
    switch (session.protocol) {
    case WindowProtocol::Plasma:
        SendPlasmaChanges(*pending.window, pending.from, to);
        return;
    case WindowProtocol::ForeignToplevel:
        SendForeignToplevelChanges(session.seat, *pending.window, pending.from, to);
        return;
    }
}

} // namespace

bool WaylandReadShowState(std::uint32_t handle, ShowTarget* state)
{
    g_pending = {};
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr)
        return false;
    g_pending.window = WindowNamed(*session, handle);
    if (g_pending.window == nullptr)
        return false;
    g_pending.from = g_pending.window->state;
    g_pending.from.activation = Activation::Leave;
    *state = g_pending.from;
    return true;
}

// Waits (within the time limit) until the compositor has read the requests: it
// drops the requests of a client that has gone before it read them.
void WaylandSendShow(const ShowTarget& to)
{
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr || g_pending.window == nullptr || !NeedsRequests(g_pending.from, to))
        return;
    SendChanges(*session, g_pending, to);
    g_pending.from = to;
    AwaitCompositor(session->connection);
}
