// Fuzzes the reading of sway's get_tree reply, which another process writes:
// any input must end without a fault, every container read must carry an id
// in range, and the pairing must give each container to one window at most,
// and only to a window of its app_id and title.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "SwayTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const std::vector<SwayContainer> containers =
        SwayContainers(json, std::chrono::steady_clock::now() + std::chrono::hours(1));
    std::vector<SwayWindowKey> windows;
    for (const SwayContainer& container : containers) {
        if (container.id < 1)
            std::abort();
        windows.push_back({container.appId, container.title});
    }
    const std::vector<std::size_t> pairs = PairWithSwayContainers(windows, containers);
    std::vector<bool> taken(containers.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Each window's own container is there for it, so every window gets one.
        if (pairs[i] == kNoContainer || taken[pairs[i]])
            std::abort();
        taken[pairs[i]] = true;
        const SwayContainer& container = containers[pairs[i]];
        if (container.appId != windows[i].appId || container.title != windows[i].title)
            std::abort();
    }
    return 0;
}
