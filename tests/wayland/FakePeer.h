#pragma once

// The fake compositor (tests/wayland/FakeCompositor.cpp) in one of its cases,
// started for a test and stopped by pid when it goes.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "WaylandTestEnvironment.h"

// The fake compositor of the case, on a socket in a folder of its own, which
// WAYLAND_DISPLAY names by its absolute path.
class FakePeer {
public:
    explicit FakePeer(const char* peer) : fCountsKept_(std::string(peer) == "kwin6")
    {
        char dir[] = "/tmp/vordelan-fake.XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        folder_ = dir;
        socket_ = folder_ + "/wayland-fake";
        process_ = ChildProcess({FAKE_COMPOSITOR, socket_, peer}, {}, Streams::Piped);
        const std::vector<std::string> first = process_.ReadLines(std::chrono::milliseconds(5000));
        fReady_ = !first.empty() && first.front() == "ready";
    }
    ~FakePeer()
    {
        process_.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool ready() const { return fReady_; }
    const std::string& socket() const { return socket_; }
    // What the client asked for, as the fake printed it. The KWin 6 case prints
    // "kept N" once the client has gone, which a loaded machine may take a while
    // to come to after the run has ended: that line is waited for, 5 s at most.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> lines = process_.ReadLines(std::chrono::milliseconds(200));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fCountsKept_ && !EndsWithKept(lines) && std::chrono::steady_clock::now() < deadline) {
            for (std::string& line : process_.ReadLines(std::chrono::milliseconds(200)))
                lines.push_back(std::move(line));
        }
        return lines;
    }

private:
    static bool EndsWithKept(const std::vector<std::string>& lines)
    {
        return !lines.empty() && lines.back().rfind("kept ", 0) == 0;
    }

    bool fCountsKept_;
    std::string folder_;
    std::string socket_;
    ChildProcess process_;
    bool fReady_ = false;
};

