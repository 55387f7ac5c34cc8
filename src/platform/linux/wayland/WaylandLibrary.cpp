/*
 * Fills the shared function table on first call.
 */
#include "WaylandLibrary.h"

WaylandLibrary g_wayland;

bool LoadWaylandLibrary()
{
    // A failed load is kept too, never retried.
    static const bool fLoaded = LoadRuntimeLibrary("libwayland-client.so.0", g_wayland);
    return fLoaded;
}
