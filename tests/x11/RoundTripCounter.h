#pragma once

// A proxy between one client and a private display, on a TCP port of the
// loopback, that counts the client's round trips as the sends on its socket
// are counted with strace: each time the client sends after the server has
// answered is one. The client's first send is the connection's setup.

#include <atomic>
#include <string>
#include <thread>

#include "TestProcesses.h"

class RoundTripCounter {
public:
    // For the display ":N" of a server on this machine.
    explicit RoundTripCounter(const std::string& display);
    ~RoundTripCounter();
    RoundTripCounter(const RoundTripCounter&) = delete;
    RoundTripCounter& operator=(const RoundTripCounter&) = delete;

    bool ok() const { return listener_ >= 0; }
    // The display that a client names to reach the server through the proxy.
    const std::string& display() const { return display_; }
    // Waits, at most `limit`, until the client that connected has closed its
    // connection; its sends after the setup, or -1 when none came or it did
    // not end in time.
    int SendsAfterSetup(milliseconds limit);

private:
    void Serve(const std::string& serverSocket);
    void Relay(int client, int server);

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::string display_;
    std::atomic<int> sends_{-1};
    std::atomic<bool> fDone_{false};
    std::thread thread_;
};
