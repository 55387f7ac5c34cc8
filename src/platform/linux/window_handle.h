#pragma once

// A window handle is 32 bits: an X window id, or a native Wayland window's
// number (see WaylandHandle.h), in a range that no X id uses.

#include <cstdint>

typedef std::uint32_t HWND;

inline HWND HandleFromNumber(std::int32_t number)
{
    return static_cast<HWND>(number);
}

inline std::int32_t NumberFromHandle(HWND hWnd)
{
    return static_cast<std::int32_t>(hWnd);
}
