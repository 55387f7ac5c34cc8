#pragma once

// A sway IPC server of the tests' own, for what no real sway does: silent,
// slow, huge, malformed or lying replies. It stands in front of a real sway:
// it relays that sway's Wayland socket, so that both sockets a run connects to
// have the same listening process, as a real sway's have, and it passes the
// run's requests on to that sway's IPC, after changing the layout tree's reply
// as the test asks.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeSwayIpc {
public:
    // What the fake does with a get_tree request.
    struct Behaviour {
        // The reply's payload from the real tree's; null keeps it as it is.
        std::function<std::string(const std::string& tree)> rewrite;
        // How long it waits before it answers.
        std::chrono::milliseconds delay{0};
        // It reads the request and never answers.
        bool fSilent = false;
        // It sends the reply this many bytes at a time, with a pause of
        // `delay` between pieces (0: all at once, after `delay`).
        std::size_t trickle = 0;
        // The length the header claims instead of the payload's (0: the true one).
        std::uint32_t claimedLength = 0;
    };

    // In front of the sway whose Wayland socket and IPC socket are given.
    FakeSwayIpc(const std::string& waylandSocket, const std::string& swaySocket, const std::string& folder);
    ~FakeSwayIpc();
    FakeSwayIpc(const FakeSwayIpc&) = delete;
    FakeSwayIpc& operator=(const FakeSwayIpc&) = delete;

    bool ok() const { return ok_; }
    const std::string& waylandSocket() const { return fakeWayland_; }
    const std::string& swaySocket() const { return fakeIpc_; }
    void SetBehaviour(const Behaviour& behaviour);
    // The length the header of the last get_tree reply claimed since then, 0 for none.
    std::uint32_t TreeLength();
    // The run_command payloads received since the last call.
    std::vector<std::string> TakeCommands();
    // The real sway's layout tree, as the fake would pass it on unchanged.
    std::string RealTree();

private:
    void Serve();
    void HandleIpcClient(int client);
    std::string realWayland_;
    std::string realIpc_;
    std::string fakeWayland_;
    std::string fakeIpc_;
    int waylandListener_ = -1;
    int ipcListener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    Behaviour behaviour_;
    std::vector<std::string> commands_;
    std::uint32_t treeLength_ = 0;
    std::vector<std::thread> ipcClients_;
    std::atomic<bool> fStopping_{false};
    bool ok_ = false;
};
