#pragma once

// How a busy desktop's checks tell which windows changed: every window's
// state by its id, compared with what a run must leave.

#include <map>
#include <string>
#include <vector>

// The windows whose state is not the one expected, as "id: expected -> now",
// and those that are new.
template <typename Id>
std::vector<std::string> StateDifferences(const std::map<Id, std::string>& now,
                                          const std::map<Id, std::string>& expected)
{
    std::vector<std::string> differences;
    for (const auto& [id, state] : expected) {
        const auto found = now.find(id);
        const std::string stateNow = found != now.end() ? found->second : "absent";
        if (stateNow != state)
            differences.push_back(std::to_string(id) + ": " + state + " -> " + stateNow);
    }
    for (const auto& [id, state] : now) {
        if (expected.count(id) == 0)
            differences.push_back(std::to_string(id) + ": new, " + state);
    }
    return differences;
}
