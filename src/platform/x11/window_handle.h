#pragma once

// On X11 a window handle is the X window id, a 32-bit value.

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
