#pragma once

// On Windows the window calls are user32's own.

#include "window_handle.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// user32's calls return in time on their own: no run is cut short.
inline void SetOutOfTimeReport(const char*, int) {}

// user32's ShowWindowAsync sends each request at once, so a run leaves nothing to send at its end.
inline void SendShowRequests() {}
