#include "SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RunBudget.h"
#include "SwayTree.h"

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
enum : std::uint32_t { kRunCommand = 0, kGetTree = 4 };
// A tree of thousands of windows is a few MiB; anything larger is not sway's.
constexpr std::uint32_t kLargestReply = 64u << 20;

// The IPC socket, connected once; -1 when there is none.
int g_socket = -1;
bool g_fTried = false;

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0) {
            if ((errno != EAGAIN && errno != EINTR) || !PollWithinBudget(fd, POLLOUT))
                return false;
            continue;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got == 0)
            return false;
        if (got < 0) {
            if ((errno != EAGAIN && errno != EINTR) || !PollWithinBudget(fd, POLLIN))
                return false;
            continue;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The pid of the process that listens on the socket's other end, 0 when unknown.
pid_t PeerOf(int fd)
{
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid;
}

int Connect()
{
    const char* path = std::getenv("SWAYSOCK");
    sockaddr_un address = {};
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof address.sun_path)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        (errno != EINPROGRESS || !PollWithinBudget(fd, POLLOUT))) {
        close(fd);
        return -1;
    }
    return fd;
}

void CloseSocket()
{
    close(g_socket);
    g_socket = -1;
}

// The IPC socket, when it is the compositor's that the Wayland connection
// reaches: a SWAYSOCK left from another session, or a nested sway's, names
// another compositor, whose windows are not the ones listed.
int Socket(int displayFd)
{
    if (g_fTried)
        return g_socket;
    g_fTried = true;
    g_socket = Connect();
    const pid_t compositor = PeerOf(displayFd);
    if (g_socket >= 0 && (compositor == 0 || PeerOf(g_socket) != compositor))
        CloseSocket();
    return g_socket;
}

// One message and its reply's payload; false when sway did not answer in time.
bool Ask(std::uint32_t type, const std::string& payload, std::string& reply)
{
    const int fd = g_socket;
    if (fd < 0)
        return false;
    char header[kHeaderSize];
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(header, kMagic, sizeof kMagic);
    std::memcpy(header + sizeof kMagic, &length, 4);
    std::memcpy(header + sizeof kMagic + 4, &type, 4);
    std::uint32_t replyLength = 0;
    if (!WriteAll(fd, header, sizeof header) || !WriteAll(fd, payload.data(), payload.size()) ||
        !ReadAll(fd, header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        CloseSocket();
        return false;
    }
    std::memcpy(&replyLength, header + sizeof kMagic, 4);
    if (replyLength > kLargestReply) {
        CloseSocket();
        return false;
    }
    reply.resize(replyLength);
    if (!ReadAll(fd, reply.data(), reply.size())) {
        CloseSocket();
        return false;
    }
    return true;
}

} // namespace

AnnouncementOrder PairWithSwayTree(std::vector<NativeWindow>& windows, int displayFd, AnnouncementOrder presumed)
{
    std::string tree;
    if (Socket(displayFd) < 0 || !Ask(kGetTree, {}, tree))
        return presumed;
    const std::vector<SwayContainer> containers = SwayContainers(tree, RunDeadline());
    // A closed window has no container any more, and must not take another's.
    std::vector<NativeWindow*> open;
    std::vector<SwayWindowKey> keys;
    for (NativeWindow& window : windows) {
        if (window.fGone)
            continue;
        open.push_back(&window);
        keys.push_back({window.appId, window.title, window.fActive});
    }
    const SwayPairing pairing = PairWithSwayContainers(keys, containers, presumed);
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (pairing.containerOf[i] == kNoContainer)
            continue;
        const SwayContainer& container = containers[pairing.containerOf[i]];
        open[i]->swayConId = container.id;
        open[i]->fXwayland = container.fXwayland;
        if (container.fInScratchpad)
            open[i]->state.shown = Shown::Withdrawn;
    }
    return pairing.order;
}

bool MoveToSwayScratchpad(const NativeWindow& window)
{
    if (window.swayConId == 0)
        return false;
    std::string reply;
    return Ask(kRunCommand, "[con_id=" + std::to_string(window.swayConId) + "] move scratchpad", reply);
}
