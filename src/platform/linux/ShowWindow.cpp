// ShowWindowAsync on Linux. The show requests of a run compose: a window's state
// is read once, at its first request; each request only moves a target state
// (TargetAfter); and when the run ends, or turns to another window, the layer
// that the handle belongs to sends just the requests that get the window from the
// state read to the target. So a window never passes through a state in between,
// and a run that changes nothing sends nothing.

#include <cstdlib>

#include "QuietStandardError.h"
#include "ShowTarget.h"
#include "WaylandLayer.h"
#include "X11Layer.h"
#include "window_system.h"

namespace {

struct ShowLayer {
    bool (*readShowState)(HWND hWnd, ShowTarget* state);
    void (*sendShow)(const ShowTarget& to);
};

constexpr ShowLayer kX11Layer = {X11ReadShowState, X11SendShow};
constexpr ShowLayer kWaylandLayer = {WaylandReadShowState, WaylandSendShow};

// The window the run's requests are for, and where they take it.
struct PendingRun {
    const ShowLayer* layer = nullptr;   // none before the first request
    HWND hWnd = 0;
    bool fExists = false;
    ShowTarget from;
    ShowTarget to;
};

PendingRun g_run;

void SendPendingRun()
{
    if (!g_run.fExists || !NeedsRequests(g_run.from, g_run.to))
        return;
    g_run.layer->sendShow(g_run.to);
    g_run.from = g_run.to;
}

} // namespace

BOOL ShowWindowAsync(HWND hWnd, int nCmdShow)
{
    QuietStandardError();
    if (g_run.layer == nullptr || g_run.hWnd != hWnd) {
        if (g_run.layer == nullptr)
            std::atexit(SendPendingRun);
        else
            SendPendingRun();
        g_run = {};
        g_run.layer = IsWaylandHandle(hWnd) ? &kWaylandLayer : &kX11Layer;
        g_run.hWnd = hWnd;
        g_run.fExists = g_run.layer->readShowState(hWnd, &g_run.from);
        g_run.to = g_run.from;
    }
    if (!g_run.fExists)
        return 0;
    g_run.to = TargetAfter(g_run.to, nCmdShow);
    return 1;
}
