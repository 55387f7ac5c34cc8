// FindWindowA's native half: among the native windows the compositor lists,
// the one whose app_id is the class, compared as X11 compares WM_CLASS.

#include <algorithm>

#include "ForeignToplevels.h"
#include "WaylandLayer.h"
#include "WaylandSession.h"
#include "WordMatch.h"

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

} // namespace

bool WaylandNeedsListedXWindows(const char* lpClassName)
{
    const WaylandSession* session = OpenWaylandSession();
    if (session == nullptr || session->protocol != WindowProtocol::ForeignToplevel || SwayToldXwayland(*session))
        return false;
    return std::any_of(session->windows.begin(), session->windows.end(),
                       [&](const NativeWindow& window) { return OfClass(window, lpClassName); });
}

void WaylandMarkListedXWindows(const std::vector<ListedXWindow>& xWindows)
{
    WaylandSession* session = OpenWaylandSession();
    if (session != nullptr)
        MarkXwaylandToplevels(session->windows, xWindows);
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
