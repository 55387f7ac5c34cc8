#pragma once

// On Windows the window calls are user32's own.

#include "window_handle.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
