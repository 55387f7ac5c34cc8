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

int Socket()
{
    if (!g_fTried) {
        g_fTried = true;
        g_socket = Connect();
    }
    return g_socket;
}

void GiveUp()
{
    close(g_socket);
    g_socket = -1;
}

// One message and its reply's payload; false when sway did not answer in time.
bool Ask(std::uint32_t type, const std::string& payload, std::string& reply)
{
    const int fd = Socket();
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
        GiveUp();
        return false;
    }
    std::memcpy(&replyLength, header + sizeof kMagic, 4);
    if (replyLength > kLargestReply) {
        GiveUp();
        return false;
    }
    reply.resize(replyLength);
    if (!ReadAll(fd, reply.data(), reply.size())) {
        GiveUp();
        return false;
    }
    return true;
}

} // namespace

void MarkSwayScratchpad(std::vector<NativeWindow>& windows)
{
    std::string tree;
    if (!Ask(kGetTree, {}, tree))
        return;
    std::vector<SwayContainer> containers = SwayContainers(tree);
    for (NativeWindow& window : windows) {
        for (SwayContainer& container : containers) {
            if (container.fTaken || container.appId != window.appId || container.title != window.title)
                continue;
            container.fTaken = true;
            window.swayConId = container.id;
            window.fXwayland = container.fXwayland;
            if (container.fInScratchpad)
                window.state.shown = Shown::Withdrawn;
            break;
        }
    }
}

bool MoveToSwayScratchpad(const NativeWindow& window)
{
    if (window.swayConId == 0)
        return false;
    std::string reply;
    return Ask(kRunCommand, "[con_id=" + std::to_string(window.swayConId) + "] move scratchpad", reply);
}
