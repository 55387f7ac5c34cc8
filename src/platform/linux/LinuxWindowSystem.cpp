// The two window calls on Linux, over the Wayland, the GNOME Shell and the X11
// layers.
//
// The lookup: a native Wayland window comes first, so that on a Wayland desktop
// the command finds Emacs as it runs there; X windows are reached through
// Xwayland, or on X11, as before. Where the compositor lists its X windows as
// it lists native ones (wlroots' list without sway's IPC: labwc, wayfire,
// phoc; KWin 6.7), the X11 layer's own listing of the class's X windows first tells which
// is which. On GNOME Wayland, where mutter offers neither
// window-management protocol, vordelan's Shell extension reaches the native
// windows, when it runs.
//
// ShowWindowAsync: the show requests of a run compose: a window's state
// is read once, at its first request, by the layer that the handle belongs to,
// which keeps what it read; each request only moves a target state
// (TargetAfter); and when the run ends (SendShowRequests), or turns to another
// window, the layer sends just the requests that get the window from the state
// it read to the target. So a window never passes through a state in between,
// and a run that changes nothing sends nothing.

#include "GnomeLayer.h"
#include "ShowTarget.h"
#include "WaylandLayer.h"
#include "X11Layer.h"
#include "window_system.h"

namespace {

// Whether the run's native windows are GNOME Shell's: WAYLAND_DISPLAY is set,
// the compositor offers neither protocol, and the extension owns its name on
// the session bus. Only then is the D-Bus library loaded.
bool IsGnomeShellSession()
{
    static const bool fGnome =
        WaylandCompositorNamed() && !WaylandManagesWindows() && GnomeShellExtensionPresent();
    return fGnome;
}

HWND GnomeShellFindWindow(const char* lpClassName)
{
    if (!IsGnomeShellSession())
        return 0;
    // A reply outside the native range would be taken for an X window.
    const HWND hWnd = GnomeFindWindow(lpClassName);
    return IsWaylandHandle(hWnd) ? hWnd : 0;
}

struct ShowLayer {
    bool (*readShowState)(HWND hWnd, ShowTarget* state);
    void (*sendShow)(const ShowTarget& to);
};

constexpr ShowLayer kX11Layer = {X11ReadShowState, X11SendShow};
constexpr ShowLayer kWaylandLayer = {WaylandReadShowState, WaylandSendShow};
constexpr ShowLayer kGnomeLayer = {GnomeReadShowState, GnomeSendShow};

// A native handle is GNOME Shell's on GNOME Wayland, the compositor's elsewhere.
const ShowLayer* LayerOf(HWND hWnd)
{
    if (!IsWaylandHandle(hWnd))
        return &kX11Layer;
    return IsGnomeShellSession() ? &kGnomeLayer : &kWaylandLayer;
}

// The window the run's requests are for, and where they take it.
struct PendingRun {
    const ShowLayer* layer = nullptr;   // none before the first request
    HWND hWnd = 0;
    bool fExists = false;
    ShowTarget to;
};

PendingRun g_run;

} // namespace

HWND FindWindowA(const char* lpClassName, const char* /*lpWindowName*/)
{
    // Windows are found by class alone: the command never names a title.
    if (WaylandNeedsListedXWindows(lpClassName))
        WaylandMarkListedXWindows(X11ListedWindows(lpClassName));
    const HWND hNative = WaylandFindWindow(lpClassName);
    if (hNative != 0)
        return hNative;
    const HWND hShell = GnomeShellFindWindow(lpClassName);
    if (hShell != 0)
        return hShell;
    return X11FindWindow(lpClassName);
}

BOOL ShowWindowAsync(HWND hWnd, int nCmdShow)
{
    if (g_run.layer == nullptr || g_run.hWnd != hWnd) {
        SendShowRequests();
        g_run = {};
        g_run.layer = LayerOf(hWnd);
        g_run.hWnd = hWnd;
        g_run.fExists = g_run.layer->readShowState(hWnd, &g_run.to);
    }
    if (!g_run.fExists)
        return 0;
    g_run.to = TargetAfter(g_run.to, nCmdShow);
    return 1;
}

void SendShowRequests()
{
    if (g_run.layer == nullptr || !g_run.fExists)
        return;
    g_run.layer->sendShow(g_run.to);
}
