// Each show request goes to the layer whose range the handle lies in.

#include "WaylandLayer.h"
#include "X11Layer.h"
#include "window_system.h"

BOOL ShowWindowAsync(HWND hWnd, int nCmdShow)
{
    if (IsWaylandHandle(hWnd))
        return WaylandShowWindowAsync(hWnd, nCmdShow);
    return X11ShowWindowAsync(hWnd, nCmdShow);
}
