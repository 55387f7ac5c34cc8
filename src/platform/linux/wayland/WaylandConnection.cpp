#include "WaylandConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RunBudget.h"

namespace {

// libwayland-client writes protocol errors to standard error; the command's
// only channel is its status and standard output.
void DiscardLog(const char* /*format*/, va_list /*arguments*/) {}

void OnSyncDone(void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/)
{
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener kSyncListener = {OnSyncDone};

bool PollInTime(WaylandConnection& connection, short events)
{
    return PollWithinBudget(wl_display_get_fd(connection.display), events);
}

// Everything queued goes out without blocking on a compositor that stopped reading.
bool FlushInTime(WaylandConnection& connection)
{
    while (wl_display_flush(connection.display) < 0) {
        if (errno != EAGAIN || !PollInTime(connection, POLLOUT))
            return false;
    }
    return true;
}

// What libwayland may buffer of the connection. From 1.23 on its buffers grow
// with what has arrived and not yet been handled, without end unless bounded,
// so a compositor that floods the run would take its memory (and the messages
// decoded from a full buffer take some twenty times its size). Before 1.23
// they hold 4096 bytes; this leaves room for a busy KWin's stacking order in
// one message many times over.
constexpr std::size_t kMostBufferedBytes = 256 * 1024;

void BoundBuffers(wl_display* display)
{
    if (g_wayland.wl_display_set_max_buffer_size != nullptr)
        g_wayland.wl_display_set_max_buffer_size(display, kMostBufferedBytes);
}

// One pass of reading: whatever has arrived is read and handled.
bool ReadAndDispatch(WaylandConnection& connection)
{
    while (wl_display_prepare_read(connection.display) != 0) {
        if (wl_display_dispatch_pending(connection.display) < 0)
            return false;
    }
    if (!FlushInTime(connection) || !PollInTime(connection, POLLIN)) {
        wl_display_cancel_read(connection.display);
        return false;
    }
    return wl_display_read_events(connection.display) == 0 &&
           wl_display_dispatch_pending(connection.display) >= 0;
}

// The compositor's socket as libwayland resolves WAYLAND_DISPLAY: an absolute
// path as it is, a name inside XDG_RUNTIME_DIR.
bool SocketAddress(sockaddr_un* address)
{
    const char* name = CompositorName();
    if (name == nullptr)
        return false;
    std::string path = name;
    if (name[0] != '/') {
        const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
        if (runtimeDir == nullptr || runtimeDir[0] == '\0')
            return false;
        path = std::string(runtimeDir) + "/" + name;
    }
    *address = {};
    if (path.size() >= sizeof address->sun_path)
        return false;
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool ConnectedInTime(int fd, const sockaddr_un& address)
{
    const auto* peer = reinterpret_cast<const sockaddr*>(&address);
    // A listener whose backlog is full refuses at once (EAGAIN): it is asked again
    // until the budget is spent.
    while (connect(fd, peer, sizeof address) != 0) {
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t size = sizeof error;
            return PollWithinBudget(fd, POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                   error == 0;
        }
        if ((errno != EAGAIN && errno != EINTR) || MillisecondsLeft() == 0)
            return false;
        poll(nullptr, 0, 1);
    }
    return true;
}

// A connection of the run's own to the socket WAYLAND_DISPLAY names. libwayland's
// own connect would take an inherited WAYLAND_SOCKET first, whatever the name:
// a descriptor that may lead to another compositor, or to none.
wl_display* ConnectedDisplay()
{
    sockaddr_un address;
    if (!SocketAddress(&address))
        return nullptr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    // The library is mapped only now that a compositor has accepted.
    if (!ConnectedInTime(fd, address) || !LoadWaylandLibrary()) {
        close(fd);
        return nullptr;
    }
    wl_log_set_handler_client(DiscardLog);
    // libwayland's protocol trace, which WAYLAND_DEBUG turns on, goes to standard
    // error past any log handler; the command's only channels are its status and
    // standard output.
    unsetenv("WAYLAND_DEBUG");
    // libwayland owns the descriptor from here on, also when it fails.
    wl_display* display = wl_display_connect_to_fd(fd);
    if (display != nullptr)
        BoundBuffers(display);
    return display;
}

} // namespace

const char* CompositorName()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

bool ConnectToCompositor(WaylandConnection& connection)
{
    connection.display = ConnectedDisplay();
    return connection.display != nullptr;
}

bool AwaitCompositor(WaylandConnection& connection)
{
    if (connection.fGivenUp)
        return false;
    bool fDone = false;
    wl_callback* sync = wl_display_sync(connection.display);
    wl_callback_add_listener(sync, &kSyncListener, &fDone);
    while (!fDone) {
        if (!ReadAndDispatch(connection)) {
            // The connection is left as it is: nothing more is sent on it, and
            // ending the process closes it.
            connection.fGivenUp = true;
            return false;
        }
    }
    wl_callback_destroy(sync);
    return true;
}

bool ClosedByCompositor(const WaylandConnection& connection)
{
    if (connection.display == nullptr)
        return false;
    const int error = wl_display_get_error(connection.display);
    return error == EPIPE || error == ECONNRESET;
}
