// FindWindowA's native half: among the native windows the compositor lists,
// the one whose app_id is the class, compared as X11 compares WM_CLASS.

#include <algorithm>

#include "WaylandLayer.h"
#include "WaylandSession.h"
#include "WordMatch.h"
#include "XwaylandWindows.h"

namespace {

// Windows that are not hidden first, as on X11, then in the protocol's order:
// topmost first on KWin, the active window first on wlroots.
bool ComesFirst(const NativeWindow& a, const NativeWindow& b)
{
    const bool fHiddenA = a.state.shown == Shown::Withdrawn;
    const bool fHiddenB = b.state.shown == Shown::Withdrawn;
    if (fHiddenA != fHiddenB)
        return fHiddenB;
    return a.rank < b.rank;
}

bool OfClass(const NativeWindow& window, const char* lpClassName)
{
    return !window.fGone && WordEquals(window.appId.c_str(), lpClassName);
}

// sway's IPC gave every window its container, and marked its X windows.
bool SwayToldXwayland(const WaylandSession& session)
{
    return std::any_of(session.windows.begin(), session.windows.end(),
                       [](const NativeWindow& window) { return window.swayConId != 0; });
}

// KWin marks its X windows shadeable (5.27 and 6.3, when it decorates them);
// KWin 6.7 marks none, and lists an X Emacs as "emacs", as the native one: its
// X windows are then told by their pids.
bool KWinMarkedXwayland(const WaylandSession& session)
{
    return std::any_of(session.windows.begin(), session.windows.end(),
                       [](const NativeWindow& window) { return window.fXwayland; });
}

// Whether the compositor's own list tells its X windows: sway's IPC, or KWin's marks.
bool ToldXwayland(const WaylandSession& session)
{
    return session.protocol == WindowProtocol::Plasma ? KWinMarkedXwayland(session) : SwayToldXwayland(session);
}

} // namespace

bool WaylandNeedsListedXWindows(const char* lpClassName)
{
    const WaylandSession* session = OpenWaylandSession();
    if (session == nullptr || ToldXwayland(*session))
        return false;
    return std::any_of(session->windows.begin(), session->windows.end(),
                       [&](const NativeWindow& window) { return OfClass(window, lpClassName); });
}

void WaylandMarkListedXWindows(const std::vector<ListedXWindow>& xWindows)
{
    WaylandSession* session = OpenWaylandSession();
    if (session != nullptr)
        MarkXwaylandWindows(session->windows, xWindows);
}

std::uint32_t WaylandFindWindow(const char* lpClassName)
{
    WaylandSession* session = OpenWaylandSession();
    if (session == nullptr)
        return 0;
    const NativeWindow* best = nullptr;
    for (const NativeWindow& window : session->windows) {
        // An X window is left to the X11 layer, which reaches it through Xwayland.
        if (window.fXwayland || !OfClass(window, lpClassName))
            continue;
        if (best == nullptr || ComesFirst(window, *best))
            best = &window;
    }
    session->found = best;
    return best != nullptr ? WaylandHandle(best->number) : 0;
}

bool WaylandCompositorNamed()
{
    return CompositorName() != nullptr;
}

bool WaylandManagesWindows()
{
    return OpenWaylandSession() != nullptr;
}
