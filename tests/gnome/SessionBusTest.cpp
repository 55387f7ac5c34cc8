// The session bus as a run meets it when WAYLAND_DISPLAY names no compositor
// that answers, so that the Wayland layer finds no protocol and the run asks the
// bus for GNOME Shell's extension: a bus that never accepts the connection (its
// listen backlog full, where libdbus's connect blocks), and one that takes the
// connection into its backlog and never answers. Either way the run ends within its budget, as a run whose
// time ran out does, and writes nothing to standard error.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "RunExpectations.h"

namespace {

using std::chrono::milliseconds;

// The budget, and what starting the process may add to it on a loaded machine.
constexpr milliseconds kBudgetLimit = kRunBudget + milliseconds(800);

// A bus of the test's own that listens on a socket in a folder of its own and
// never accepts a connection, so never answers one.
class UnansweringBus {
public:
    explicit UnansweringBus(bool fBacklogFull)
    {
        char folder[] = "/tmp/vordelan-bus-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        folder_ = folder;
        listener_ = Listen(folder_ + "/bus", fBacklogFull ? 0 : 16);
        // A backlog of 0 holds one connection that is never accepted; the next
        // connect would block.
        while (fBacklogFull && waiting_.size() < 16) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
                fFull_ = fd >= 0 && errno == EAGAIN;
                close(fd);
                break;
            }
            waiting_.push_back(fd);
        }
        fFull_ = fFull_ || !fBacklogFull;
    }
    ~UnansweringBus()
    {
        for (const int fd : waiting_)
            close(fd);
        if (listener_ >= 0)
            close(listener_);
        unlink(address_.sun_path);
        if (!folder_.empty())
            rmdir(folder_.c_str());
    }
    UnansweringBus(const UnansweringBus&) = delete;
    UnansweringBus& operator=(const UnansweringBus&) = delete;

    bool ok() const { return listener_ >= 0 && fFull_; }
    std::string address() const { return std::string("unix:path=") + address_.sun_path; }
    std::string folder() const { return folder_; }

private:
    int Listen(const std::string& path, int backlog)
    {
        address_.sun_family = AF_UNIX;
        std::strncpy(address_.sun_path, path.c_str(), sizeof address_.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 ||
            listen(fd, backlog) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    sockaddr_un address_ = {};
    std::string folder_;
    int listener_ = -1;
    std::vector<int> waiting_;
    bool fFull_ = false;
};

// An environment variable set for as long as it lives, and put back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* old = getenv(name);
        fHad_ = old != nullptr;
        old_ = fHad_ ? old : "";
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (fHad_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool fHad_ = false;
    std::string old_;
};

struct BusCase {
    const char* name;
    bool fBacklogFull;
};

class SessionBus : public testing::TestWithParam<BusCase> {};

TEST_P(SessionBus, RunEndsWithinItsBudget)
{
    UnansweringBus bus(GetParam().fBacklogFull);
    ASSERT_TRUE(bus.ok()) << "no bus socket, or its backlog would not fill";
    const ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    const ScopedVariable compositor("WAYLAND_DISPLAY", (bus.folder() + "/no-compositor").c_str());
    const ScopedVariable inherited("WAYLAND_SOCKET", nullptr);
    const ScopedVariable sway("SWAYSOCK", nullptr);

    // The lookup finds nothing; a named native handle is trusted as it stands.
    ExpectRunWithin(RunVordelan({"show", "max"}, nullptr), 2, kNoWindow, kBudgetLimit);
    ExpectRunWithin(RunVordelan({"/d", "show", "x"}, nullptr), 2, kNoWindow, kBudgetLimit);
    ExpectRunWithin(RunVordelan({Handle(0x20000002), "show", "max"}, nullptr), 0, "", kBudgetLimit);
}

INSTANTIATE_TEST_SUITE_P(Buses, SessionBus,
                         testing::Values(BusCase{"BacklogFull", true}, BusCase{"NeverAnswers", false}),
                         [](const testing::TestParamInfo<BusCase>& param) { return std::string(param.param.name); });

} // namespace
