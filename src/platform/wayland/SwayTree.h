#pragma once

// The windows in sway's layout tree, as its IPC's get_tree reply (JSON)
// describes them.

#include <cstdint>
#include <string>
#include <vector>

struct SwayContainer {
    std::int64_t id = 0;
    std::string appId;
    std::string title;
    bool fInScratchpad = false;
    bool fXwayland = false;
    bool fTaken = false;   // already matched to a window
};

// Every container with an app_id, in the tree's order; nothing from a reply
// that is not well-formed JSON.
std::vector<SwayContainer> SwayContainers(const std::string& json);
