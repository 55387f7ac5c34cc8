// ShowWindowAsync over Wayland, with the X11 layer's rule: the window's state
// is read once, each request of the run only moves the target state, and the
// requests that get from the state read to the target go out once, when the
// run ends.

#include <cstdlib>

#include "ForeignToplevels.h"
#include "PlasmaWindows.h"
#include "WaylandLayer.h"
#include "WaylandSession.h"

namespace {

struct PendingShow {
    HWND hWnd = 0;
    const NativeWindow* window = nullptr;   // in the session's list; nullptr when the handle names none
    ShowTarget from;
    ShowTarget to;
};

PendingShow g_pending;

const NativeWindow* WindowNumbered(const WaylandSession& session, std::uint32_t number)
{
    for (const NativeWindow& window : session.windows) {
        if (window.number == number && !window.fGone)
            return &window;
    }
    return nullptr;
}

PendingShow ReadWindowState(const WaylandSession& session, HWND hWnd)
{
    PendingShow pending;
    pending.hWnd = hWnd;
    pending.window = WindowNumbered(session, WaylandNumber(hWnd));
    if (pending.window == nullptr)
        return pending;
    pending.from = pending.window->state;
    pending.from.activation = Activation::Leave;
    pending.to = pending.from;
    return pending;
}

void SendChanges(WaylandSession& session, const PendingShow& pending)
{
    switch (session.protocol) {
    case WindowProtocol::Plasma:
        SendPlasmaChanges(*pending.window, pending.from, pending.to);
        return;
    case WindowProtocol::ForeignToplevel:
        SendForeignToplevelChanges(session, *pending.window, pending.from, pending.to);
        return;
    }
}

// Sends what the run asked for, and waits (within the time limit) until the
// compositor has read it: it drops the requests of a client that has gone
// before it read them.
void SendPendingShow()
{
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr || g_pending.window == nullptr || !NeedsRequests(g_pending.from, g_pending.to))
        return;
    SendChanges(*session, g_pending);
    g_pending.from = g_pending.to;
    AwaitCompositor(*session);
}

} // namespace

BOOL WaylandShowWindowAsync(HWND hWnd, int nCmdShow)
{
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr)
        return 0;
    if (g_pending.hWnd != hWnd) {
        if (g_pending.hWnd == 0)
            std::atexit(SendPendingShow);
        else
            SendPendingShow();
        g_pending = ReadWindowState(*session, hWnd);
    }
    if (g_pending.window == nullptr)
        return 0;
    g_pending.to = TargetAfter(g_pending.to, nCmdShow);
    return 1;
}
