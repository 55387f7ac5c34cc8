// The Linux lookup: a native Wayland window comes first, so that on a Wayland
// desktop the command finds Emacs as it runs there; X windows are reached
// through Xwayland, or on X11, as before.

#include "QuietStandardError.h"
#include "WaylandLayer.h"
#include "X11Layer.h"
#include "window_system.h"

HWND FindWindowA(const char* lpClassName, const char* /*lpWindowName*/)
{
    QuietStandardError();
    // Windows are found by class alone: the command never names a title.
    const HWND hNative = WaylandFindWindow(lpClassName);
    if (hNative != 0)
        return hNative;
    return X11FindWindow(lpClassName);
}
