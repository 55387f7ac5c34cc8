#pragma once

// A native Wayland window's handle: 0x20000000 plus the window's number, 28
// bits. X resource ids lie below 2^29, so no X window has a handle in this
// range, and every such handle prints as a positive number.

#include <cstdint>
#include <string>

constexpr std::uint32_t kWaylandHandleBase = 0x20000000;
constexpr std::uint32_t kWaylandNumberMask = 0x0fffffff;

inline bool IsWaylandHandle(std::uint32_t handle)
{
    return (handle & ~kWaylandNumberMask) == kWaylandHandleBase;
}

inline std::uint32_t WaylandHandle(std::uint32_t number)
{
    return kWaylandHandleBase | (number & kWaylandNumberMask);
}

inline std::uint32_t WaylandNumber(std::uint32_t handle)
{
    return handle & kWaylandNumberMask;
}

// FNV-1a, folded to the handle's 28 bits: the number of a window that the
// compositor names by a text of its own (KWin's uuid, a wlroots identifier),
// the same in every run while the window lives.
inline std::uint32_t WaylandNumberOf(const std::string& identifier)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : identifier) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return (hash >> 28 ^ hash) & kWaylandNumberMask;
}
