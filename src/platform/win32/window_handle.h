#pragma once

// The window handle type as <windows.h> declares it (STRICT), without pulling
// that header into the neutral code.

#include <cstdint>

struct HWND__;
typedef HWND__* HWND;

// Handles are 32-bit values; on a wider build they are sign-extended, as Windows does.
inline HWND HandleFromNumber(std::int32_t number)
{
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(number));
}

inline std::int32_t NumberFromHandle(HWND hWnd)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(hWnd));
}
