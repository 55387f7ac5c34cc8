#include "XwaylandWindows.h"

namespace {

// KWin 5.27 and 6.3 give an X window the pid of its _NET_WM_PID, KWin 6.7 the
// pid of the X client's process: the same for a client that tells its own.
bool MarkWindowsOfProcess(std::vector<NativeWindow>& windows, std::uint32_t pid)
{
    if (pid == 0)
        return false;
    bool fMarked = false;
    for (NativeWindow& window : windows) {
        if (window.pid == pid)
            window.fXwayland = fMarked = true;
    }
    return fMarked;
}

// What the compositor shows of an X window, the focus included: the windows of
// one Emacs and of another usually share their title.
bool ShowsAsListed(const NativeWindow& window, const ListedXWindow& xWindow)
{
    return (window.appId == xWindow.instance || window.appId == xWindow.className) &&
           window.title == xWindow.title && window.state.fMaximised == xWindow.fMaximised &&
           (window.state.shown == Shown::Iconic) == xWindow.fMinimised && window.fActive == xWindow.fActive;
}

void MarkWindowsShowing(std::vector<NativeWindow>& windows, const ListedXWindow& xWindow)
{
    for (NativeWindow& window : windows) {
        if (ShowsAsListed(window, xWindow))
            window.fXwayland = true;
    }
}

} // namespace

void MarkXwaylandWindows(std::vector<NativeWindow>& windows, const std::vector<ListedXWindow>& xWindows)
{
    for (const ListedXWindow& xWindow : xWindows) {
        if (!MarkWindowsOfProcess(windows, xWindow.pid))
            MarkWindowsShowing(windows, xWindow);
    }
}
