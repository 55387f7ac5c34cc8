#pragma once

// The fake compositor (tests/wayland/FakeCompositor.cpp) in one of its cases,
// started for a test and stopped by pid when it goes.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "WaylandTestEnvironment.h"

// The fake compositor of the case, on a socket in a folder of its own, which
// WAYLAND_DISPLAY names by its absolute path.
class FakePeer {
public:
    explicit FakePeer(const char* peer)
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
    std::vector<std::string> Requests() { return process_.ReadLines(std::chrono::milliseconds(200)); }

private:
    std::string folder_;
    std::string socket_;
    ChildProcess process_;
    bool fReady_ = false;
};

