#pragma once

// The windows in sway's layout tree, as its IPC's get_tree reply (JSON)
// describes them, and which of them is which window of the foreign-toplevel
// list.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AnnouncementOrder.h"

struct SwayContainer {
    std::int64_t id = 0;
    std::string appId;          // a native window's app_id, or an X window's class
    std::string title;
    bool fInScratchpad = false;
    bool fXwayland = false;
    bool fFocused = false;
};

// Every window's container: a native one with its app_id, one of Xwayland
// with its class (sway gives it a null app_id). Nothing from a reply that the
// JSON reader refuses (JsonReader.h): not well-formed JSON (RFC 8259), nested
// deeper than a layout is, naming twice in one object a member read here, or
// not read by the deadline. A container whose id is not an integer from 1 to
// INT64_MAX is left out, as it names no container that a command could reach.
std::vector<SwayContainer> SwayContainers(std::string_view json, std::chrono::steady_clock::time_point deadline);

struct SwayWindowKey {
    std::string_view appId;
    std::string_view title;
    bool fActive = false;
};

constexpr std::size_t kNoContainer = static_cast<std::size_t>(-1);

struct SwayPairing {
    std::vector<std::size_t> containerOf;   // for each window, its container's index or kNoContainer
    // How many containers were looked at as a window's: at most one a window,
    // however many windows share an app_id and title.
    std::size_t candidatesSeen = 0;
    AnnouncementOrder order = AnnouncementOrder::NewestFirst;   // the windows' order, as the tree tells it
};

// Each window's container, for windows in the order the toplevel manager
// announced them: by creation, newest first (wlroots 0.16 and 0.18) or oldest
// first (0.20). sway numbers its containers as it creates them, so the order is
// read off the tree: from the first and last windows whose app_id and title no
// other window or container shares, else from the focused container's place
// among its equals against the active window's; else it is the presumed one.
// Windows of equal app_id and title then take the containers of equal app_id
// and title in that order of their ids.
SwayPairing PairWithSwayContainers(const std::vector<SwayWindowKey>& windows,
                                   const std::vector<SwayContainer>& containers, AnnouncementOrder presumed);
